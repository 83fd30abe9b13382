#include "desktop/ui/services.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>
#include <cstdint>
#include <string>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTranslator>
#include <QUrl>
#include <QtGlobal>

#include "desktop/core/captured_errors.h"
#include "platform/os/os.h"
#include "desktop/ui/whole_text.h"

namespace rovlak {

namespace {

// Qt's own file dialog writes sizes and dates in the language of the system's regional settings,
// which on a server or in the C locale is English, and its Russian catalog lacks the word for a
// folder: the columns are written here as the rest of the program writes.
class RussianFileColumns final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr) return QIdentityProxyModel::data(index, role);
    const QModelIndex file = mapToSource(index);
    switch (index.column()) {
      case 1:
        // As the file manager of the accountants' desktop shows it: kilobytes, rounded up.
        return files->isDir(file) ? QString() : QString::number((files->size(file) + 1023) / 1024) + " КБ";
      case 2:
        return files->isDir(file) ? QString("Папка") : QIdentityProxyModel::data(index, role);
      case 3:
        return files->lastModified(file).toString("dd.MM.yyyy H:mm");
      default:
        return QIdentityProxyModel::data(index, role);
    }
  }
};

// A native dialog where the desktop has one; otherwise Qt's, in Russian throughout.
QString RunFileDialog(QWidget* parent, const QString& folder, const QString& filter, QFileDialog::AcceptMode accept,
                      QFileDialog::FileMode mode) {
  QFileDialog dialog(parent, QString(), folder, filter);
  dialog.setAcceptMode(accept);
  dialog.setFileMode(mode);
  if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setProxyModel(new RussianFileColumns(&dialog));
  // Report names are 63 characters long and differ near their end; no column cuts a name or a date.
  if (auto* view = dialog.findChild<QTreeView*>()) {
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->header()->setStretchLastSection(false);
  }
  dialog.resize(WithinScreen(dialog, {std::max(dialog.width(), 1000), std::max(dialog.height(), 560)}));
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

}  // namespace

QString QtDialogs::OpenFile(QWidget* parent, const QString& folder, const QString& filter) {
  return RunFileDialog(parent, folder, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

QString QtDialogs::SaveFile(QWidget* parent, const QString& folder, const QString& filter) {
  return RunFileDialog(parent, folder, filter, QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

QString QtDialogs::PickFolder(QWidget* parent, const QString& start) {
  return RunFileDialog(parent, start, QString(), QFileDialog::AcceptOpen, QFileDialog::Directory);
}

namespace {
const char* const kMessageTitle = "Проверка отчетности ЗЮК";

// A box at least as wide as its title needs, with the icon and buttons of a title bar beside it: a
// short message ("Сортировка завершена") would otherwise cut its own title.
void FitTitle(QMessageBox& box) {
  QFont font = box.font();
  font.setBold(true);  // title bars mostly are
  const int width = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + 160;
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
}

// The text wrapped (inside a long word too, a path) and scrolling, the box no larger than the screen
// it opens on: a list of hundreds of packages would put the button below the screen's edge, a folder
// of a long name its right edge. The box's own label keeps the text (hidden), as the box's text()
// gives it; the view shows a copy.
void FitScreen(QMessageBox& box, QWidget* parent) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* own = box.findChild<QLabel*>("qt_msgbox_label");
  if (grid == nullptr || own == nullptr || grid->indexOf(own) < 0) return;
  int row = 0, column = 0, rows = 1, columns = 1;
  grid->getItemPosition(grid->indexOf(own), &row, &column, &rows, &columns);
  const QScreen* screen = (parent != nullptr ? parent->screen() : nullptr);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QSize room = screen != nullptr ? screen->availableGeometry().size() : QSize(1024, 768);
  const QFontMetrics metrics = own->fontMetrics();
  // As high as the text, less what the title bar, the icon's margins and the button take.
  const int mostLines = std::max(3, (room.height() - 180) / metrics.lineSpacing());
  auto* shown = new TextView(&box, mostLines);
  shown->setObjectName("LMessage");
  shown->setFont(own->font());
  shown->setText(own->text());
  grid->removeWidget(own);
  own->hide();
  grid->addWidget(shown, row, column, rows, columns);
  // As wide as the longest line, within limits that keep a paragraph readable and the box on the
  // screen beside its icon.
  int longest = 0;
  for (const QString& line : own->text().split('\n')) longest = std::max(longest, metrics.horizontalAdvance(line));
  const int scrollBar = shown->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int width = std::clamp(longest + 8, 200, std::max(200, std::min(640, room.width() - 160)));
  const bool scrolls = shown->heightForWidth(width) < shown->HeightOfLinesAt(width);
  shown->setMinimumWidth(width + (scrolls ? scrollBar : 0));
  shown->setMaximumWidth(width + (scrolls ? scrollBar : 0));
}

}  // namespace

void QtDialogs::Message(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Information, kMessageTitle, text, QMessageBox::Ok, parent);
  FitTitle(box);
  FitScreen(box, parent);
  box.exec();
}

bool QtDialogs::Ask(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, kMessageTitle, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  FitTitle(box);
  FitScreen(box, parent);
  return box.exec() == QMessageBox::Yes;
}

void QtDialogs::ShowModal(QDialog& dialog) { dialog.exec(); }

void QtDialogs::ShowBeside(QDialog& dialog) {
  dialog.setWindowModality(Qt::NonModal);
  QEventLoop loop;
  QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  dialog.show();
  loop.exec();
}

bool InstallQtTranslations(const std::string& programFolder) {
  // The kinds of file in the dialogs are named in the default language; numbers keep the program's
  // settings (no digit grouping).
  QLocale russian(QLocale::Russian, QLocale::Russia);
  russian.setNumberOptions(QLocale::OmitGroupSeparator);
  QLocale::setDefault(russian);
  // Live as long as the application: Qt keeps only a pointer to the translator, and it to the texts.
  static QTranslator translator;
  static std::string texts;
  constexpr std::uint64_t kMostTexts = std::uint64_t{16} << 20;
  const bool read =
      os::Folder(programFolder + "/translations").Read("qtbase_ru.qm", kMostTexts, texts) == 0 ||
      os::Folder(S(QLibraryInfo::path(QLibraryInfo::TranslationsPath))).Read("qtbase_ru.qm", kMostTexts, texts) == 0;
  const bool loaded = read && translator.load(reinterpret_cast<const uchar*>(texts.data()), static_cast<int>(texts.size()));
  return loaded && QCoreApplication::installTranslator(&translator);
}

bool DesktopOpener::Open(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

namespace {

void PastCaptures(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  WriteUncaptured(qFormatLogMessage(type, context, message).toStdString() + "\n");
}

}  // namespace

void KeepToolkitMessagesApart() { qInstallMessageHandler(PastCaptures); }

}  // namespace rovlak
