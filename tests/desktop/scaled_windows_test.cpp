// Every window and dialog of the program on an office machine's screen of 1024x768 with the desktop
// scaled to 1.25 and a 12 pt font: the screen is 819x614 of the windows' own points. Each window
// lies on the screen with every button of it in sight, and a finding's texts show whole.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QScreen>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <QToolBar>

#include "desktop/ui/calendar_window.h"
#include "desktop/ui/packet_window.h"
#include "desktop/ui/stress_window.h"
#include "platform/ini/ini.h"
#include "tests/desktop/ui_support.h"

namespace rovlak {
namespace {

using testing::Child;
using testing::Program;
using testing::WriteBytes;

// The screen and the font, set before the application starts: the scale is read only then. Qt's own
// dialogs speak Russian, as in the program, whose words are longer.
class OfficeScreen final : public ::testing::Environment {
 public:
  void SetUp() override {
    WriteBytes(dir_ / "screen.json", R"({"screens": [{"name": "office", "x": 0, "y": 0, "width": 1024, "height": 768,
                                         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + (dir_ / "screen.json")).c_str(), 1);
    ::setenv("QT_SCALE_FACTOR", "1.25", 1);
    testing::App();
    QApplication::setFont(QFont("DejaVu Sans", 12));
    InstallQtTranslations(ROVLAK_APP_DIR);
  }

 private:
  testing::TempDir dir_;
};
[[maybe_unused]] ::testing::Environment* const kScreen = ::testing::AddGlobalTestEnvironment(new OfficeScreen);

// What of a window shown now does not lie on its screen: its frame, or a button in sight.
std::string OffScreen(QWidget& window) {
  QApplication::processEvents();
  const QRect screen = window.screen()->availableGeometry();
  std::string off;
  if (!screen.contains(window.frameGeometry()))
    off += window.objectName().toStdString() + " " + std::to_string(window.width()) + "x" +
           std::to_string(window.height()) + " on " + std::to_string(screen.width()) + "x" +
           std::to_string(screen.height()) + "; ";
  const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(&window)) continue;
    const QRect at(b->mapToGlobal(QPoint(0, 0)), b->size());
    if (!screen.contains(at) || !inside.contains(at))
      off += "button \"" + b->text().toStdString() + "\" (" + b->objectName().toStdString() + "); ";
  }
  return off;
}

// Every window the program makes of its own, shown as it opens and as it looks after use.
TEST(ScaledScreen, EveryWindowLiesOnTheScreenWithItsButtons) {
  Program p;
  ini::IniFile(p.dir / "Check.ini").WriteString("DB", "PATH", ROVLAK_APP_DIR "/db/Rovlak.gdb");
  WriteBytes(p.dir / "masstest.txt", "Помощь");
  auto form = p.Form();
  form->show();
  EXPECT_EQ(OffScreen(*form), "");

  {
    TfmPacketCheck batch(*form);
    batch.show();
    EXPECT_EQ(OffScreen(batch), "");
    // A list of a row whose every column holds a long text: the last column is in sight too.
    const std::string list = p.dir / "list.xml";
    const std::string longName(120, 'X');
    WriteBytes(list, text::ToCp1251(
                         "<?xml version=\"1.0\" encoding=\"windows-1251\"?><СписокПротоколов>\r\n<Протокол>\r\n<ФайлHTML>/r/" +
                         longName + ".log.html</ФайлHTML>\r\n<РегНомер>077-001-000001</РегНомер>\r\n<Ошибок>1</Ошибок>\r\n"
                         "<Предупреждений>0</Предупреждений>\r\n<ПроверенныеФайлы>a.xml</ПроверенныеФайлы>\r\n"
                         "<ПутьКИсточнику>/r/" + longName + "/</ПутьКИсточнику>\r\n<Форма>СВЕДЕНИЯ О СУММЕ ВЫПЛАТ И "
                         "ИНЫХ ВОЗНАГРАЖДЕНИЙ</Форма>\r\n<Причина>примечание</Причина>\r\n</Протокол>\r\n</СписокПротоколов>\r\n"));
    p.dialogs.answers = {QString::fromStdString(list)};
    Child<QPushButton>(batch, "Button1")->click();
    EXPECT_EQ(OffScreen(batch), "");
    auto* grid = Child<QTableView>(batch, "DBGResult");
    for (int c = 0; c < grid->model()->columnCount(); ++c)
      EXPECT_LE(grid->columnViewportPosition(c) + grid->columnWidth(c), grid->viewport()->width())
          << grid->model()->headerData(c, Qt::Horizontal).toString().toStdString();
    TfmTextBox help(&batch);
    ASSERT_TRUE(help.LoadFile(p.dir / "masstest.txt"));
    help.show();
    EXPECT_EQ(OffScreen(help), "");
  }
  {
    Finding finding;
    finding.level = "30";
    finding.text = "Сумма не сходится";
    TfmFindings findings("Найдены ошибки: 1", p.dir / "r.log.xml", {finding});
    findings.show();
    EXPECT_EQ(OffScreen(findings), "");
  }
  {
    TfmCalendar calendar(*form);
    EXPECT_TRUE(calendar.connected());
    calendar.show();
    EXPECT_EQ(OffScreen(calendar), "");
    // No button of its bar is left out for the lack of room.
    auto* bar = Child<QToolBar>(calendar, "ToolBar1");
    for (QAction* action : bar->actions()) {
      if (action->isSeparator()) continue;
      EXPECT_TRUE(bar->widgetForAction(action)->isVisible()) << action->text().toStdString();
    }
  }
  {
    TfmStressTest stress(*form);
    stress.show();
    EXPECT_EQ(OffScreen(stress), "");
  }
}

// The desktop's own dialogs as the program opens them: the file and folder dialogs, a message and a
// question.
TEST(ScaledScreen, TheFileDialogsAndMessagesLieOnTheScreen) {
  testing::App();
  testing::TempDir dir;
  WriteBytes(dir / ("отчеты/" + testing::ReportName(1)), "<a/>\n");
  const QString folder = QString::fromStdString(dir / "отчеты");
  QtDialogs dialogs;
  const std::pair<const char*, std::function<void()>> opened[] = {
      {"open", [&] { dialogs.OpenFile(nullptr, folder, "Файлы XML (*.xml *.XML);;Все файлы (*)"); }},
      {"save", [&] { dialogs.SaveFile(nullptr, folder, "Список результатов (*.xml)"); }},
      {"folder", [&] { dialogs.PickFolder(nullptr, folder); }},
      {"message", [&] { dialogs.Message(nullptr, QString("Строка отчета с длинным текстом, который переносится. ").repeated(40)); }},
      {"question", [&] { dialogs.Ask(nullptr, "Идет сортировка отчетов. Прервать ее и закрыть программу?"); }},
  };
  for (const auto& [what, open] : opened) {
    SCOPED_TRACE(what);
    std::string off = "not shown";
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr || !dialog->isVisible()) return;
      look.stop();
      off = OffScreen(*dialog);
      dialog->close();
    });
    look.start();
    open();
    EXPECT_EQ(off, "");
  }
}

// A row of the results list as a list file holds it.
std::string ListRecord(const std::string& folder, const std::string& form, const std::string& note) {
  const std::string html = "/r/" + folder + "/ZYK-700-Y-2015-ORG-077-001-000001-DCK-00001-DPT-000000-DCK-00000.log.html";
  return "<Протокол>\r\n<ФайлHTML>" + html + "</ФайлHTML>\r\n<РегНомер>077-001-000001</РегНомер>\r\n"
         "<Ошибок>0</Ошибок>\r\n<Предупреждений>0</Предупреждений>\r\n<ПроверенныеФайлы>a.xml</ПроверенныеФайлы>\r\n"
         "<ПутьКИсточнику>/r/" + folder + "/</ПутьКИсточнику>\r\n<Форма>" + form + "</Форма>\r\n" +
         (note.empty() ? "" : "<Причина>" + note + "</Причина>\r\n") + "</Протокол>\r\n";
}

// The rows of a sort's packages tell apart at a glance: a folder and a form whose starts are alike
// show the ends that differ ("…000001 (2)", "…000002 (2)"; the year of a calculation), and a row's
// note (the exchange protocol under its Latin name on a FAT stick) is read where it stands, wrapped
// whole in its row.
TEST(ScaledScreen, TheGridsRowsTellApartAndTheirNotesReadInPlace) {
  Program p;
  auto form = p.Form();
  TfmPacketCheck batch(*form);
  batch.show();
  const std::string calculation = "РАСЧЕТ ПО СТРАХОВЫМ ВЗНОСАМ НА ОПС И ОМС ПЛАТЕЛЬЩИКАМИ ПРОИЗВОДЯЩИМИ ВЫПЛАТЫ ФЛ ";
  const std::string note =
      "протокол обмена записан в папку отчета под именем латиницей "
      "ZYK8-UPP-700-Y-2015-ORG-077-001-000003-DCK-00001-DPT-000000-DCK-00000.XML: файловая система папки не "
      "принимает русские буквы в имени файла";
  const std::string list = p.dir / "list.xml";
  WriteBytes(list, text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><СписокПротоколов>\r\n" +
                                  ListRecord("RSV2014/2_2015/077-001-000001 (2)", calculation + "2015", "") +
                                  ListRecord("RSV2014/2_2015/077-001-000002 (2)", calculation + "2014", "") +
                                  ListRecord("RSV2014/2_2015/077-001-000003", calculation + "2015", note) +
                                  "</СписокПротоколов>\r\n"));
  p.dialogs.answers = {QString::fromStdString(list)};
  Child<QPushButton>(batch, "Button1")->click();
  QApplication::processEvents();
  EXPECT_EQ(OffScreen(batch), "");
  auto* grid = Child<QTableView>(batch, "DBGResult");
  ASSERT_EQ(grid->model()->rowCount(), 3);
  grid->clearSelection();
  grid->setCurrentIndex(QModelIndex());
  QApplication::processEvents();
  // As the grid draws them.
  auto cell = [&](int row, int column) {
    return grid->viewport()->grab(grid->visualRect(grid->model()->index(row, column))).toImage();
  };
  EXPECT_NE(cell(0, 1), cell(1, 1)) << "the forms look alike";
  EXPECT_NE(cell(0, 2), cell(1, 2)) << "the folders look alike";
  // The note: every line of it in its column, within its row's height.
  const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
  const int room = grid->columnWidth(6) - margin;
  const QRect needs = grid->fontMetrics().boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap | Qt::TextWrapAnywhere, QString::fromStdString(note));
  EXPECT_LE(needs.width(), room);
  EXPECT_LE(needs.height(), grid->rowHeight(2));
  EXPECT_LE(grid->columnViewportPosition(6) + grid->columnWidth(6), grid->viewport()->width());
  // The rows without a note stay one line high.
  EXPECT_LT(grid->rowHeight(0), 2 * grid->fontMetrics().height());
}

// Whether each insurance number of a text ("112-233-445 95") lies on one line as a column `room` wide
// wraps the text.
bool NumbersOnOneLine(const QString& shown, const QFont& font, int room) {
  QTextLayout layout(shown, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(room);
  layout.endLayout();
  static const QRegularExpression number("\\d{3}\\D{1,3}\\d{3}\\D{1,3}\\d{3}\\D{1,2}\\d{2}");
  for (QRegularExpressionMatchIterator it = number.globalMatch(shown); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (layout.lineForTextPosition(static_cast<int>(m.capturedStart())).lineNumber() !=
        layout.lineForTextPosition(static_cast<int>(m.capturedEnd()) - 1).lineNumber())
      return false;
  }
  return true;
}

// The findings of a person's documents: the long text, the element and the heading that tell them
// apart show whole in every row in sight (wrapped, never cut in the middle, an insurance number never
// broken between two lines), whole in the tooltip too, beside a column that holds nothing for most rows.
TEST(ScaledScreen, AFindingsTextsShowWhole) {
  testing::App();
  const std::string text =
      "Неправильная контрольная сумма в элементе страховой номер: сумма цифр номера, умноженных на их "
      "позиции, не совпадает с двумя последними цифрами номера";
  std::vector<Finding> findings;
  for (int i = 0; i < 30; ++i) {
    Finding f;
    f.level = i % 3 == 0 ? "20" : "30";
    f.section = "СТРУКТУРА";
    f.text = i % 2 == 0 ? text : "Сумма не сходится";
    f.element = "112-233-445 " + std::to_string(10 + i);
    f.line = i == 5 ? "12" : "";
    // The package's own finding names no file: one file beside none tells nothing.
    if (i > 0) f.file = "ZYK-700-Y-2015-ORG-077-001-000001-DCK-00000-DPT-000000-DCK-00000.XML";
    f.title = "Ошибка при проверке документа №" + std::to_string(i + 1) + " СНИЛС: " + f.element +
              ", ФИО: ИВАНОВ ИВАН ИВАНОВИЧ";
    findings.push_back(f);
  }
  TfmFindings box("Найдены ошибки: 20", "/r/r.log.xml", findings);
  box.show();
  QApplication::processEvents();
  EXPECT_EQ(OffScreen(box), "");
  auto* table = Child<QTableView>(box, "grFindings");
  const QAbstractItemModel* m = table->model();
  // As the view draws a cell's text: within its margins, on lines broken between words where it wraps.
  const int margin = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
  const QFontMetrics metrics = table->fontMetrics();
  // The rows in sight, at the top and once scrolled down: each is measured as it comes into sight.
  for (const bool end : {false, true}) {
    SCOPED_TRACE(end ? "scrolled" : "at the top");
    if (end) table->scrollTo(m->index(m->rowCount() - 10, 0), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    int inSight = 0;
    std::string cut;
    for (int r = 0; r < m->rowCount(); ++r) {
      const int top = table->rowViewportPosition(r);
      if (top >= table->viewport()->height() || top + table->rowHeight(r) <= 0) continue;
      ++inSight;
      for (int c = 0; c < m->columnCount(); ++c) {
        const QString shown = m->index(r, c).data().toString(), title = m->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(m->index(r, c).data(Qt::ToolTipRole).toString(), shown) << title.toStdString();
        const int room = table->columnWidth(c) - margin;
        const QRect needs =
            metrics.boundingRect(QRect(0, 0, room, 1 << 20), table->wordWrap() ? Qt::TextWordWrap : 0, shown);
        if (needs.width() > room || needs.height() > table->rowHeight(r) ||
            table->columnViewportPosition(c) + table->columnWidth(c) > table->viewport()->width())
          cut += title.toStdString() + " of row " + std::to_string(r + 1) + ": " + shown.toStdString() + "\n";
        if (!NumbersOnOneLine(shown, table->font(), room))
          cut += "a number broken in " + title.toStdString() + " of row " + std::to_string(r + 1) + "\n";
      }
    }
    EXPECT_GE(inSight, 2);
    EXPECT_EQ(cut, "");
  }
  QStringList titles;
  for (int c = 0; c < m->columnCount(); ++c) titles << m->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(titles, (QStringList{"Уровень", "Раздел", "Текст", "Элемент", "Строка", "Заголовок"}));
}

}  // namespace
}  // namespace rovlak
