#include "desktop/ui/packet_window.h"

#include <malloc.h>

#include <QAction>
#include <algorithm>
#include <set>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QResizeEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "desktop/core/library.h"
#include "desktop/core/packet_sort.h"
#include "desktop/core/report_files.h"
#include "desktop/core/settings.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/off_thread.h"
#include "desktop/ui/whole_text.h"
#include "platform/ini/ini.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {

const GridColumn kColumns[] = {{"Протокол", 80}, {"Форма", 30},         {"Папка", 30},     {"РегНомер", 17},
                               {"Ошибок", 12},   {"Предупреждений", 18}, {"Примечание", 40}};

QString Number(const std::optional<int>& n) { return n ? QString::number(*n) : QString(); }

// How much of a form's or a folder's end the grid shows where it can (a package's "077-001-000001
// (2)", a form's year): what tells two rows apart.
constexpr int kEndChars = 14;

}  // namespace

ResultsModel::ResultsModel(QObject* parent) : RowsModel(kColumns, parent) {}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  const ResultRow* r = row(index.row());
  if (!r) return {};
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      // A record without a protocol names the report it is for.
      case 0: return Q(r->protocol.empty() ? r->checkedFiles : r->protocol);
      case 1: return Q(r->form);
      case 2: return Q(r->folder);
      case 3: return Q(r->regNum);
      case 4: return Number(r->errors);
      case 5: return Number(r->warnings);
      case 6: return Q(r->reason);
    }
  }
  if (role == Qt::BackgroundRole) {
    switch (ColourOf(*r)) {
      case RowColour::Red: return QColor(Qt::red);
      case RowColour::Yellow: return QColor(Qt::yellow);
      case RowColour::White: return QColor(Qt::white);
    }
  }
  if (role == Qt::ForegroundRole) return QColor(Qt::black);
  if (role == Qt::ToolTipRole) {
    // What a narrow column cuts: the whole path, the whole form, the whole note.
    switch (index.column()) {
      case 0: return Q(r->fileHtml.empty() ? r->checkedFiles : r->fileHtml);
      case 1: return Q(r->form);
      case 2: return Q(SourceFolderOf(*r));
      case 6: return Q(r->reason);
    }
  }
  return {};
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::DisplayRole && orientation == Qt::Vertical) return section + 1;
  return RowsModel::headerData(section, orientation, role);
}

TfmTextBox::TfmTextBox(QWidget* parent) : QDialog(parent) {
  setObjectName("fmTextBox");
  setWindowTitle("Помощь по программе");
  resize(WithinScreen(*this, {640, 480}));
  auto* layout = new QVBoxLayout(this);
  text_ = new QTextBrowser(this);
  text_->setObjectName("RichEdit1");
  text_->setFrameShape(QFrame::NoFrame);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(text_, 1);
  auto* close = new QPushButton("Закрыть", this);
  close->setObjectName("btnClose");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(close, 0, Qt::AlignRight);
}

bool TfmTextBox::LoadFile(const std::string& path) {
  std::string bytes;
  try {
    bytes = os::ReadFileBytes(path);
  } catch (const std::exception&) {
    return false;
  }
  const QString content = QString::fromUtf8(bytes);
  if (Qt::mightBeRichText(content)) text_->setHtml(content);
  else text_->setPlainText(content);
  text_->setLineWrapMode(QTextEdit::WidgetWidth);
  return true;
}

namespace {

// What the protocol holds to tell findings of one text apart (the person's number in Элемент, the
// line and column, the document's number in its pack, the heading that names the person): a column
// is left out where it tells none apart (empty in every finding, or the same in all), but for the
// level, the section and the text.
struct FindingColumn {
  const char* title;
  std::string Finding::*field;
  int mostChars;  // wider texts wrap; 0: the rest of the width; -1: as wide as its texts
  bool always;
  bool yields;  // narrowed first where the columns do not fit; shown only where two of its values mix
  // A file's name stays on one line, cut in its middle where the column is narrow (whole in the
  // tooltip): broken at its hyphens it would make every row five lines high.
  bool wraps = true;
};
const FindingColumn kFindingColumns[] = {
    {"Уровень", &Finding::level, -1, true, false},     {"Раздел", &Finding::section, 12, true, false},
    {"Текст", &Finding::text, 0, true, false},         {"Элемент", &Finding::element, 22, false, false},
    {"Строка", &Finding::line, 8, false, false},       {"Графа", &Finding::column, 8, false, false},
    {"№ в пачке", &Finding::number, 8, false, false}, {"Файл", &Finding::file, 24, false, true, false},
    {"Заголовок", &Finding::title, 24, false, true}};

// An insurance number (СНИЛС, "112-233-445 95") as one word: a wrapped line never breaks inside it.
QString NumbersWhole(const QString& text) {
  static const QRegularExpression number("(?<!\\d)\\d{3}-\\d{3}-\\d{3}[ -]\\d{2}(?!\\d)");
  QString joined;
  qsizetype from = 0;
  for (QRegularExpressionMatchIterator it = number.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    joined += text.mid(from, m.capturedStart() - from);
    // A word joiner on both sides of each hyphen, a no-break blank for a blank.
    for (const QChar c : m.capturedView())
      joined += c == '-' ? QString("\u2060-\u2060") : c == ' ' ? QString(QChar(0x00A0)) : QString(c);
    from = m.capturedEnd();
  }
  return from == 0 ? text : joined + text.mid(from);
}

// The findings as the table reads them, a cell's text made only while it is in sight: tens of
// thousands of findings take no item each, and go with the dialog.
class FindingsModel final : public QAbstractTableModel {
 public:
  FindingsModel(std::vector<Finding> findings, std::vector<const FindingColumn*> shown, QObject* parent)
      : QAbstractTableModel(parent), findings_(std::move(findings)), shown_(std::move(shown)) {}
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(findings_.size());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const FindingColumn& column = *shown_[static_cast<std::size_t>(index.column())];
    const std::string& value = findings_[static_cast<std::size_t>(index.row())].*column.field;
    return NumbersWhole(Q(column.field == &Finding::level ? LevelText(value) : value));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    return QString(shown_[static_cast<std::size_t>(section)]->title);
  }

 private:
  std::vector<Finding> findings_;
  std::vector<const FindingColumn*> shown_;
};

// The widest piece that a line cannot break (a word; a file's name breaks after its hyphens) of the
// texts of a column's first rows, the title's width at least.
int WidestPiece(const QAbstractItemModel& model, int column, const QFontMetrics& metrics, int title) {
  int widest = title;
  std::set<QString> seen;
  for (int r = 0; r < std::min(model.rowCount(), 1000); ++r) {
    const QString text = model.index(r, column).data().toString();
    // Findings by the thousand repeat their texts, and most are narrower than a piece already seen.
    if (!seen.insert(text).second || metrics.horizontalAdvance(text) <= widest) continue;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    for (int from = 0, at = breaks.toNextBoundary(); at > 0; from = at, at = breaks.toNextBoundary())
      widest = std::max(widest, metrics.horizontalAdvance(text.mid(from, at - from).trimmed()));
  }
  return widest;
}

// A column whose texts stay on one line, cut in the middle.
class OneLine final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->features &= ~QStyleOptionViewItem::WrapText;
  }
};

// A column whose long texts, on one line, show their end, which tells rows apart (a package's folder,
// the last of its forms): cut at their start, whole in the tooltip.
class EndInSight final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->features &= ~QStyleOptionViewItem::WrapText;
    option->textElideMode = Qt::ElideLeft;
  }
};

// Rows as high as their texts wrapped in their columns, each measured as it comes into sight: tens of
// thousands of findings are not laid out at once, nor again at every change of a column's width. The
// text's column takes the width the others leave, never less than a quarter of the view and its
// widest word; where the others need more, the view scrolls sideways.
class FindingsTable final : public QTableView {
 public:
  explicit FindingsTable(QWidget* parent) : QTableView(parent) {
    setWordWrap(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // By the pixel: a row of many lines is read as it scrolls, and measuring the rows in sight leaves
    // the one at the top where it was.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
      if (column != text_) FitTextColumn();
      measured_.assign(measured_.size(), false);
      FitRowsInSight();
    });
  }
  void setModel(QAbstractItemModel* model) override {
    QTableView::setModel(model);
    measured_.assign(static_cast<std::size_t>(model->rowCount()), false);
  }
  void SetTextColumn(int column, int least) {
    text_ = column;
    textLeast_ = least;
    FitTextColumn();
  }
  // The rows that will be in sight around the row are measured before the view scrolls to it:
  // measured after, they would push it out of sight again (Ctrl+End would stop short of the last).
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override {
    if (index.isValid() && index.row() < static_cast<int>(measured_.size())) {
      const int rows = static_cast<int>(measured_.size()), height = viewport()->height();
      for (int r = index.row(), above = 0; r >= 0 && above < height; --r) above += Measure(r);
      for (int r = index.row() + 1, below = rowHeight(index.row()); r < rows && below < height; ++r) below += Measure(r);
      // The scroll range takes the new heights now, not at the view's next turn.
      updateGeometries();
    }
    QTableView::scrollTo(index, hint);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    FitTextColumn();
    FitRowsInSight();
  }
  void scrollContentsBy(int dx, int dy) override {
    QTableView::scrollContentsBy(dx, dy);
    // A row is measured by the columns in sight.
    if (dx != 0) measured_.assign(measured_.size(), false);
    FitRowsInSight();
  }

 private:
  void FitTextColumn() {
    if (text_ < 0) return;
    int others = 0;
    for (int c = 0; c < model()->columnCount(); ++c)
      if (c != text_) others += columnWidth(c);
    const int width = std::max({textLeast_, viewport()->width() / 4, viewport()->width() - others});
    if (width != columnWidth(text_)) setColumnWidth(text_, width);
  }
  // The row's height, measured once.
  int Measure(int row) {
    if (!measured_[static_cast<std::size_t>(row)]) {
      measured_[static_cast<std::size_t>(row)] = true;
      resizeRowToContents(row);
    }
    return rowHeight(row);
  }
  void FitRowsInSight() {
    const int rows = static_cast<int>(measured_.size());
    for (int r = std::max(0, rowAt(0)); r < rows && rowViewportPosition(r) < viewport()->height(); ++r) Measure(r);
  }
  std::vector<bool> measured_;
  int text_ = -1, textLeast_ = 0;
};

}  // namespace

TfmFindings::TfmFindings(const QString& verdict, const std::string& xmlProtocol, std::vector<Finding> findings,
                         QWidget* parent)
    : QDialog(parent) {
  setObjectName("fmFindings");
  setWindowTitle("Результаты проверки");
  resize(WithinScreen(*this, {980, 560}));
  auto* layout = new QVBoxLayout(this);
  // The protocol's path whole, whatever its folders' names: it wraps inside a name too.
  auto* head = new TextView(this, 6);
  head->setObjectName("LVerdict");
  head->setText(verdict + "\nПротокол проверки (XML): " + Q(xmlProtocol));
  layout->addWidget(head);
  std::vector<const FindingColumn*> shown;
  for (const FindingColumn& c : kFindingColumns) {
    std::set<std::string> values;
    std::size_t filled = 0;
    for (const Finding& f : findings) {
      if ((f.*c.field).empty()) continue;
      values.insert(f.*c.field);
      ++filled;
    }
    const bool oneValue = findings.size() > 1 && values.size() == 1;
    const bool everyoneAlike = oneValue && filled == findings.size();
    // The file and the heading tell apart only where two of them mix: one file, or one heading, beside
    // findings of none (the package's own) would take the room of the text to say nothing.
    const bool tells = !values.empty() && !(c.yields ? oneValue : everyoneAlike);
    if (c.field == &Finding::text || c.field == &Finding::level || (c.always ? !values.empty() : tells))
      shown.push_back(&c);
  }
  auto* table = new FindingsTable(this);
  table->setObjectName("grFindings");
  table->setModel(new FindingsModel(std::move(findings), shown, table));
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A file's name is cut in the middle, where names differ; whole in the tooltip.
  table->setTextElideMode(Qt::ElideMiddle);
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  // Every finding whole, its texts wrapped: the text takes the rest of the width, half of the width the
  // dialog opens with where the others leave it. Of the other half, each column is as wide as its
  // texts up to its limit and never narrower than its title and its longest word; where they do not
  // fit, the file and the heading give way first.
  const QFontMetrics metrics = table->fontMetrics();
  // A cell's text has the style's margin on each side, and two pixels to spare: an insurance number
  // kept whole in two columns leaves the others their room at 1.25 with a 12 pt font.
  const int pad = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 2;
  const int others = width() / 2;
  const int columns = static_cast<int>(shown.size());
  std::vector<int> widths(static_cast<std::size_t>(columns), 0), least(widths);
  int textLeast = 0;
  for (int c = 0; c < columns; ++c) {
    const FindingColumn& column = *shown[static_cast<std::size_t>(c)];
    const int title = table->horizontalHeader()->fontMetrics().horizontalAdvance(column.title);
    const int word = column.wraps ? WidestPiece(*table->model(), c, metrics, title) : title;
    if (column.mostChars == 0) {
      textLeast = word + pad;
      continue;
    }
    if (!column.wraps) table->setItemDelegateForColumn(c, new OneLine(table));
    table->resizeColumnToContents(c);
    int w = table->columnWidth(c);
    if (column.mostChars > 0) w = std::min(w, column.mostChars * metrics.averageCharWidth() + pad);
    least[static_cast<std::size_t>(c)] = word + pad;
    widths[static_cast<std::size_t>(c)] = std::max(w, word + pad);
  }
  int excess = -others;
  for (const int w : widths) excess += w;
  for (const bool yields : {true, false}) {
    int slack = 0;
    for (int c = 0; c < columns; ++c)
      if (shown[static_cast<std::size_t>(c)]->yields == yields)
        slack += widths[static_cast<std::size_t>(c)] - least[static_cast<std::size_t>(c)];
    if (excess <= 0 || slack <= 0) continue;
    const int take = std::min(excess, slack);
    for (int c = 0; c < columns; ++c) {
      auto& w = widths[static_cast<std::size_t>(c)];
      if (shown[static_cast<std::size_t>(c)]->yields == yields)
        w -= static_cast<int>(static_cast<long long>(w - least[static_cast<std::size_t>(c)]) * take / slack);
    }
    excess -= take;
  }
  for (int c = 0; c < columns; ++c)
    if (widths[static_cast<std::size_t>(c)] > 0) table->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
  const auto text =
      std::find_if(shown.begin(), shown.end(), [](const FindingColumn* c) { return c->field == &Finding::text; });
  table->SetTextColumn(static_cast<int>(text - shown.begin()), textLeast);
  layout->addWidget(table, 1);
  auto* close = new QPushButton("Закрыть", this);
  close->setObjectName("btnClose");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(close, 0, Qt::AlignRight);
}

void ShowFindings(Dialogs& dialogs, QWidget* parent, const QString& verdict, const std::string& xmlProtocol) {
  ShowFindings(dialogs, parent, verdict, xmlProtocol, ReadFindings(xmlProtocol));
}

void ShowFindings(Dialogs& dialogs, QWidget* parent, const QString& verdict, const std::string& xmlProtocol,
                  std::vector<Finding> findings) {
  {
    TfmFindings box(verdict, xmlProtocol, std::move(findings), parent);
    dialogs.ShowModal(box);
  }
  // What reading the protocol and the findings took goes back to the system: the parsed protocol's
  // nodes, which the XML layer keeps mapped for the next document, and what the heap keeps in small
  // pieces.
  xml::ReleaseFreedNodeMemory();
  ::malloc_trim(0);
}

TfmPacketCheck::TfmPacketCheck(TForm1& owner) : QDialog(&owner), owner_(owner) {
  setObjectName("fmPacketCheck");
  setWindowTitle("Пакетная проверка");
  resize(WithinScreen(*this, {980, 640}));
  auto* layout = new QVBoxLayout(this);

  chRecurse = new QCheckBox("Сортировать отчеты во  вложенных папках", this);
  chRecurse->setObjectName("chRecurse");
  layout->addWidget(chRecurse);

  auto* destRow = new QHBoxLayout;
  auto* label1 = new QLabel("Сортировать в папку:", this);
  label1->setObjectName("Label1");
  eDestDir = new QLineEdit(this);
  eDestDir->setObjectName("eDestDir");
  btnSelectDestDir = new QPushButton("...", this);
  btnSelectDestDir->setObjectName("btnSelectDestDir");
  destRow->addWidget(label1);
  destRow->addWidget(eDestDir, 1);
  destRow->addWidget(btnSelectDestDir);
  layout->addLayout(destRow);

  auto* buttons = new ButtonRows;
  layout->addLayout(buttons);
  btnSort = new QPushButton("сортировка", this);
  btnSort->setObjectName("btnSort");
  btnSortCheck = new QPushButton("сортировка+проверка", this);
  btnSortCheck->setObjectName("btnSortCheck");
  btnCheck = new QPushButton("проверка ранее отсортированных", this);
  btnCheck->setObjectName("btnCheck");
  Button1 = new QPushButton("...", this);
  Button1->setObjectName("Button1");
  Button1->setToolTip("Открыть файл с результатами проверки");
  btnAbout = new QPushButton("Как это работает", this);
  btnAbout->setObjectName("btnAbout");
  for (QPushButton* b : {btnSort, btnSortCheck, btnCheck, Button1}) buttons->addWidget(b);
  buttons->addWidget(btnAbout, true);

  Panel1 = new QLabel(this);
  Panel1->setObjectName("Panel1");
  Panel1->setAlignment(Qt::AlignCenter);
  QFont big = Panel1->font();
  big.setPointSize(big.pointSize() * 2);
  Panel1->setFont(big);
  Panel1->setWordWrap(true);
  // A path of a long folder name in a caption never makes the window wider than the screen.
  Panel1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(Panel1, 1);
  // A summary of many folders not walked scrolls in ten lines of its own and leaves the grid its room;
  // every line of it can be scrolled to, a wrapped one whole.
  LSummary = new TextView(this, 10);
  LSummary->setObjectName("LSummary");
  LSummary->hide();
  layout->addWidget(LSummary);
  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName("pbProgress");
  pbProgress->setFormat("отчетов обработано: %v из %m");
  pbProgress->hide();
  layout->addWidget(pbProgress);

  DBGResult = new QTableView(this);
  DBGResult->setObjectName("DBGResult");
  DBGResult->setModel(&model_);
  DBGResult->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGResult->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The counts and the note stay in sight at 1024x768: long paths are cut in the middle, a folder and
  // a form at their start; the note wraps.
  DBGResult->setTextElideMode(Qt::ElideMiddle);
  DBGResult->setWordWrap(true);
  DBGResult->setItemDelegate(new OneLine(DBGResult));
  for (const int column : {1, 2}) DBGResult->setItemDelegateForColumn(column, new EndInSight(DBGResult));
  DBGResult->setItemDelegateForColumn(6, new QStyledItemDelegate(DBGResult));
  DBGResult->horizontalHeader()->setStretchLastSection(true);
  DBGResult->viewport()->installEventFilter(this);
  FitColumns();
  DBGResult->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(DBGResult, 1);
  Panel1->hide();

  auto* PMResult = new QMenu(this);
  PMResult->setObjectName("PMResult");
  QAction* n1 = PMResult->addAction("Открыть протокол");
  n1->setObjectName("N1");
  QAction* n2 = PMResult->addAction("Открыть папку с файлами");
  n2->setObjectName("N2");
  connect(n1, &QAction::triggered, this, &TfmPacketCheck::acOpenProtocolExecute);
  connect(n2, &QAction::triggered, this, &TfmPacketCheck::acOpenFolderExecute);
  connect(DBGResult, &QWidget::customContextMenuRequested, this,
          [this, PMResult](const QPoint& pos) { PMResult->popup(DBGResult->viewport()->mapToGlobal(pos)); });
  connect(DBGResult, &QAbstractItemView::doubleClicked, this, &TfmPacketCheck::DBGResultDblClick);

  // Enter in the destination field takes what was typed; it presses no button.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

  connect(btnSelectDestDir, &QPushButton::clicked, this, &TfmPacketCheck::btnSelectDestDirClick);
  connect(btnSort, &QPushButton::clicked, this, &TfmPacketCheck::btnSortClick);
  connect(btnSortCheck, &QPushButton::clicked, this, &TfmPacketCheck::btnSortCheckClick);
  connect(btnCheck, &QPushButton::clicked, this, &TfmPacketCheck::btnCheckClick);
  connect(Button1, &QPushButton::clicked, this, &TfmPacketCheck::Button1Click);
  connect(btnAbout, &QPushButton::clicked, this, &TfmPacketCheck::btnAboutClick);

  // FormCreate
  const std::string home = S(QDir::homePath());
  eDestDir->setText(Q(owner_.ini().ReadString("PACKET", "LastDest", JoinPath(home, "XMLFILES"))));
  chRecurse->setChecked(owner_.ini().ReadString("PACKET", "LastRecurse", "0") == "1");
}

void TfmPacketCheck::KeepSettings() {
  // Not worth a word where it cannot be kept: the run goes on all the same.
  try {
    owner_.ini().WriteString("PACKET", "LastDest", S(eDestDir->text()));
    owner_.ini().WriteString("PACKET", "LastRecurse", chRecurse->isChecked() ? "1" : "0");
  } catch (const std::exception&) {
  }
}

void TfmPacketCheck::Tell(const QString& text) {
  if (!quitting_) owner_.context().dialogs.Message(this, text);
}

void TfmPacketCheck::FitColumns() {
  // Протокол, Форма, Папка, Примечание; the form and the folder tell rows apart by their ends, which
  // take the room first.
  static constexpr ElasticColumn kElastic[] = {{0}, {1, kEndChars}, {2, kEndChars}, {6}};
  model_.FitColumns(*DBGResult, kElastic);
  // A row with a note is as high as the note takes, wrapped in its column.
  const int rows = model_.rowCount();
  for (int r = 0; r < rows; ++r)
    if (!model_.row(r)->reason.empty()) DBGResult->resizeRowToContents(r);
}

void TfmPacketCheck::ShowSummary(const QString& summary) {
  LSummary->setText(summary);
  LSummary->show();
}

bool TfmPacketCheck::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DBGResult->viewport() && event->type() == QEvent::Resize) {
    FitColumns();
  }
  return QDialog::eventFilter(watched, event);
}

void TfmPacketCheck::StartRun() {
  KeepSettings();
  running_ = true;
  LSummary->hide();
  stop_ = false;
  closeRequested_ = false;
  EnableControls(false);
}

void TfmPacketCheck::EnableControls(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{chRecurse, eDestDir, btnSelectDestDir, btnSort, btnSortCheck,
                                                    btnCheck, Button1, btnAbout}) {
    w->setEnabled(enabled);
  }
}

void TfmPacketCheck::EndRun() {
  running_ = false;
  pbProgress->hide();
  EnableControls(true);
  if (closeRequested_) done(QDialog::Rejected);
}

void TfmPacketCheck::RequestStop(bool quitting, bool close) {
  quitting_ = quitting_ || quitting;
  if (!running_) {
    QDialog::reject();
    return;
  }
  closeRequested_ = closeRequested_ || close;
  if (stop_) return;
  stop_ = true;
  std::lock_guard lock(batchMutex_);
  if (batch_) batch_->Stop();
  // In the words of what is being stopped.
  if (sorting_) Panel1->setText("Сортировка прерывается, подождите...");
  else if (batch_) Panel1->setText("Проверка прерывается, подождите...");
  else if (!looking_) Panel1->setText("Работа прерывается после текущего отчета, подождите...");
}

void TfmPacketCheck::Progress(const QString& caption) {
  DBGResult->hide();
  Panel1->show();
  Panel1->setText(caption);
}

void TfmPacketCheck::ShowProgress(const BatchProgress& progress) {
  if (stop_) return;  // the window says it is stopping
  pbProgress->setRange(0, std::max(progress.total, 1));
  pbProgress->setValue(progress.done);
  pbProgress->show();
  // Before the first report ends the caption stays as the run set it.
  if (progress.reports > 0 || progress.done > 0) {
    Panel1->setText("Проверка отчетов, проверено: " + QString::number(progress.reports));
  }
}

void TfmPacketCheck::closeEvent(QCloseEvent* event) {
  if (!running_) {
    QDialog::closeEvent(event);
    return;
  }
  event->ignore();
  RequestStop();
}

// Esc while a run works stops the run and leaves the window open to what it says.
void TfmPacketCheck::reject() {
  if (running_) RequestStop(false, false);
  else RequestStop();
}

void TfmPacketCheck::btnSelectDestDirClick() {
  const QString folder = owner_.context().dialogs.PickFolder(this, eDestDir->text());
  if (folder.isEmpty()) return;
  eDestDir->setText(folder);
  try {
    owner_.ini().WriteString("PACKET", "LastDest", S(folder));
  } catch (const std::exception& e) {
    owner_.context().dialogs.Message(this, QString::fromUtf8(e.what()));
  }
}

namespace {

// Why a folder typed into "Сортировать в папку:" cannot serve, or "" when it can: one that is not
// there (`exists`: whether it is), where `mustExist`, and one whose name begins or ends with a blank
// that the folder without it does not have (a blank typed by mistake).
QString DestinationProblem(const std::string& typed, bool mustExist, bool exists) {
  if (exists) return {};
  const std::string trimmed = text::Trim(typed);
  if (trimmed != typed) {
    const bool leading = !typed.empty() && (typed.front() == ' ' || typed.front() == '\t');
    return "Папка «" + Q(typed) + "» не найдена: " + (leading ? "в начале" : "в конце") +
           " пути в поле «Сортировать в папку:» стоит пробел.";
  }
  if (!mustExist) return {};
  if (typed.empty()) return "Не указана папка с отсортированными отчетами (поле «Сортировать в папку:»).";
  return "Папка «" + Q(typed) + "» не найдена. Проверьте путь в поле «Сортировать в папку:».";
}

}  // namespace

bool TfmPacketCheck::Look(std::function<void()> work, const QString& caption, bool atOnce) {
  const bool alone = !running_;
  if (alone) {
    running_ = true;
    stop_ = false;
    closeRequested_ = false;
    EnableControls(false);
  }
  // A look that the disc answers at once shows nothing; one it keeps waiting says what it waits for.
  bool shown = false;
  const auto show = [&] {
    shown = true;
    Progress(caption);
  };
  QTimer later;
  later.setSingleShot(true);
  connect(&later, &QTimer::timeout, this, show);
  if (!caption.isEmpty() && atOnce) show();
  else if (!caption.isEmpty()) later.start(300);
  looking_ = true;
  const bool answered = RunOffThreadUnlessStopped(std::move(work), [this] { return stop_.load(); });
  looking_ = false;
  later.stop();
  if (shown) {
    Panel1->hide();
    DBGResult->show();
  }
  if (alone) EndRun();
  return answered;
}

std::optional<QString> TfmPacketCheck::AskDestination(bool mustExist, const QString& what) {
  const std::string typed = S(eDestDir->text());
  // The look alone off the window's thread: what it finds is worded here.
  auto exists = std::make_shared<bool>(false);
  if (!Look([exists, typed] { *exists = os::DirectoryExists(typed); },
            "Открывается папка " + Q(typed) + ", подождите...")) {
    if (!closeRequested_) Tell("Папка «" + Q(typed) + "» не ответила: " + what + " не начата.");
    return std::nullopt;
  }
  return DestinationProblem(typed, mustExist, *exists);
}

void TfmPacketCheck::sortDoc(const std::string& path) {
  const ProgramContext& ctx = owner_.context();
  std::unique_ptr<StoppableLibrary> stoppable = ctx.workerLibrary ? ctx.workerLibrary() : nullptr;
  PacketSorter sorter(S(eDestDir->text()), chRecurse->isChecked(), stoppable ? stoppable.get() : &ctx.library);
  sorter.stopRequested = [this] { return stop_.load(); };
  sorter.onProgress = [this](int files) {
    QMetaObject::invokeMethod(
        this,
        [this, files] {
          if (!stop_) Panel1->setText("Сортировка отчетов, обработано: " + QString::number(files));
        },
        Qt::QueuedConnection);
  };
  {
    std::lock_guard lock(batchMutex_);
    batch_ = stoppable.get();
  }
  sorting_ = true;
  RunOffThread([&] {
    sorter.sortDoc(path);
    {
      std::lock_guard lock(batchMutex_);
      batch_ = nullptr;
    }
    stoppable.reset();  // its process ends here, off the window's thread
  });
  sorting_ = false;
  sortSummary_ = Q(sorter.Summary());
  // A disc gone ends the run as a stop does: a check would look at what took the destination's path.
  sortStopped_ = sorter.stopped() || stop_ || sorter.discGone();
}

bool TfmPacketCheck::SortSource() {
  const ProgramContext& ctx = owner_.context();
  const std::optional<QString> problem = AskDestination(false, "сортировка");
  if (!problem) return false;
  if (!problem->isEmpty()) {
    ctx.dialogs.Message(this, *problem);
    return false;
  }
  const QString source = ctx.dialogs.PickFolder(this, Q(owner_.ini().Folder("PACKET", "LastSource", S(QDir::homePath()))));
  if (source.isEmpty()) return false;
  auto inside = std::make_shared<bool>(false);
  if (chRecurse->isChecked() &&
      !Look([inside, src = S(source), dst = S(eDestDir->text())] { *inside = DestinationInsideSource(src, dst); },
            "Открывается папка " + source + ", подождите...")) {
    if (!closeRequested_) Tell("Папка «" + source + "» или папка назначения не ответила: сортировка не начата.");
    return false;
  }
  if (*inside) {
    ctx.dialogs.Message(this,
                        "При сортировке файлов во вложенных папках, директория для результатов не должна быть "
                        "внутри директории с исходными файлами");
    return false;
  }
  try {
    owner_.ini().WriteString("PACKET", "LastSource", S(source));
  } catch (const std::exception& e) {
    ctx.dialogs.Message(this, QString::fromUtf8(e.what()));
  }
  Progress("Сортировка отчетов");
  pbProgress->setRange(0, 0);  // how many files there are is not known beforehand
  pbProgress->show();
  sortDoc(S(source));
  return true;
}

void TfmPacketCheck::btnSortClick() {
  if (running_) return;
  StartRun();
  const bool sorted = SortSource();
  Panel1->hide();
  DBGResult->show();
  if (sorted) {
    // The rows were of a check before the sort: the grid and its summary say the same run.
    model_.setRows({});
    ShowSummary(sortSummary_);
    Tell(sortSummary_);
  }
  EndRun();
}

void TfmPacketCheck::btnSortCheckClick() {
  if (running_) return;
  StartRun();
  if (SortSource()) {
    if (sortStopped_) {
      model_.setRows({});
      ShowSummary(sortSummary_);
      Tell(sortSummary_);
      Panel1->hide();
      DBGResult->show();
    } else {
      Progress("Проверка отчетов");
      BuildList(sortSummary_);
    }
  }
  EndRun();
}

void TfmPacketCheck::btnCheckClick() {
  if (running_) return;
  const bool summaryShown = LSummary->isVisible();
  // A run already, so that a stop or a close ends it where the disc does not answer.
  StartRun();
  const std::optional<QString> problem = AskDestination(true, "проверка");
  if (problem && problem->isEmpty()) {
    Progress("Проверка отчетов, проверено: 0");
    BuildList({});
  } else {
    LSummary->setVisible(summaryShown);
    if (problem) owner_.context().dialogs.Message(this, *problem);
  }
  EndRun();
}

void TfmPacketCheck::BuildList(const QString& sorted) {
  const ProgramContext& ctx = owner_.context();
  std::unique_ptr<StoppableLibrary> stoppable = ctx.workerLibrary ? ctx.workerLibrary() : nullptr;
  BatchChecker checker(stoppable ? *stoppable : ctx.library);
  // The run's thread hands the progress to the window's.
  checker.onProgress = [this](const BatchProgress& progress) {
    QMetaObject::invokeMethod(this, [this, progress] { ShowProgress(progress); }, Qt::QueuedConnection);
  };
  checker.stopRequested = [this] { return stop_.load(); };
  checker.followLinks = sorted.isEmpty();
  const std::string destination = S(eDestDir->text());
  {
    std::lock_guard lock(batchMutex_);
    batch_ = stoppable.get();
  }
  std::string list;
  RunOffThread([&] {
    list = checker.BuildResultsList(destination);
    {
      std::lock_guard lock(batchMutex_);
      batch_ = nullptr;
    }
    stoppable.reset();  // its process ends here, off the window's thread
  });
  const QString summary = (sorted.isEmpty() ? QString() : sorted + "\n\n") + Q(checker.Summary());
  Dialogs& dialogs = ctx.dialogs;
  // The head and tail of the list alone: no report has a record, and there is nothing to save.
  const bool listsNothing = checker.ResList.size() <= 2;
  // Without the list, what a stopped run left on the disc is said where the user reads first.
  const QString onDisc = list.empty() && checker.stopped() && checker.cntPackages > 0
                             ? " Протоколы отчетов, проверенных до остановки, записаны в папки этих отчетов."
                             : QString();
  if (list.empty() && !quitting_) {
    // Why first: the counts below may be many lines.
    QString why = Q(checker.listError);
    if (!why.isEmpty()) why[0] = why[0].toUpper();
    const QString failed = why + ": список результатов не записан в папку " + Q(destination) + "." + onDisc + "\n\n" + summary;
    // A stop is the user's last word: the rows show what was done, and nothing more is asked.
    if (listsNothing || checker.stopped()) {
      dialogs.Message(this, failed);
    } else {
      // The list goes where the user can write it.
      dialogs.Message(this, failed + "\n\nВыберите, куда сохранить список результатов.");
      for (;;) {
        const QString where = dialogs.SaveFile(this, Q(JoinPath(S(QDir::homePath()), kResultsListName)),
                                               "Список результатов (*.xml)");
        if (where.isEmpty()) break;
        if (checker.SaveResultsList(S(where))) {
          list = S(where);
          break;
        }
        dialogs.Message(this, "Не удалось записать список результатов в " + where + ": " + Q(checker.listError));
      }
      if (list.empty()) Tell("Список результатов не сохранен.");
    }
  } else if (checker.stopped() || !checker.notChecked.empty() || !checker.skippedFolders.empty() ||
             !sorted.isEmpty()) {
    Tell((checker.stopped() ? "Проверка прервана. " : QString()) + summary + "\n\nСписок результатов: " + Q(list));
  }
  // What the user must act on first: a list that is not there.
  if (list.empty() && !listsNothing) {
    ShowSummary("Список результатов не записан" +
                (checker.listError.empty() ? QString(".") : ": " + Q(checker.listError) + ".") + onDisc + "\n" + summary);
  } else {
    ShowSummary(summary + (list.empty() ? QString() : "\nСписок результатов: " + Q(list)));
  }
  // The window is ready for the next run, whatever became of this one and of its list: the rows are
  // the run's own, not read again from a disc that may have stopped answering.
  std::vector<ResultRow> rows;
  if (!closeRequested_) checker.Rows(list.empty() ? JoinPath(destination, kResultsListName) : list, rows);
  ShowRows(std::move(rows));
}

bool TfmPacketCheck::OpenList(const QString& path) {
  struct Read {
    std::vector<ResultRow> rows;
    std::string why;
    bool read = false;
  };
  auto read = std::make_shared<Read>();
  if (!Look([read, file = S(path)] { read->read = ReadResultsList(file, read->rows, &read->why); },
            "Ждем ответа диска: открывается список результатов «" + path + "». Esc прерывает ожидание.", false)) {
    if (!closeRequested_) Tell("Диск не ответил: список результатов «" + path + "» не открыт.");
    return false;
  }
  std::vector<ResultRow> rows = std::move(read->rows);
  std::string why = std::move(read->why);
  if (!read->read) {
    while (!why.empty() && why.back() == '.') why.pop_back();
    owner_.context().dialogs.Message(this, "Не удалось открыть список результатов «" + path + "»: " + Q(why) + ".");
    return false;
  }
  ShowRows(std::move(rows));
  return true;
}

void TfmPacketCheck::ShowRows(std::vector<ResultRow> rows) {
  model_.setRows(std::move(rows));
  FitColumns();
  Panel1->hide();
  DBGResult->show();
}

void TfmPacketCheck::Button1Click() {
  if (running_) return;
  const QString file = owner_.context().dialogs.OpenFile(this, QString(), QString());
  // The summary is of the list shown, not of the run before it.
  if (!file.isEmpty() && OpenList(file)) ShowSummary("Список результатов: " + file);
}

void TfmPacketCheck::btnAboutClick() {
  TfmTextBox box(this);
  const std::string path = JoinPath(owner_.context().folder, "masstest.txt");
  if (!box.LoadFile(path)) {
    owner_.context().dialogs.Message(this, "Не удалось открыть файл " + Q(path));
    return;
  }
  owner_.context().dialogs.ShowModal(box);
}

const ResultRow* TfmPacketCheck::CurrentRow() const { return model_.row(DBGResult->currentIndex().row()); }

void TfmPacketCheck::OpenPath(const std::string& path, bool folder) {
  Dialogs& dialogs = owner_.context().dialogs;
  const ResultRow* r = CurrentRow();
  if (path.empty()) {
    // A record without a protocol says why it has none.
    if (!folder && r) {
      dialogs.Message(this, "Нет протокола проверки: " + Q(r->checkedFiles) + "\nПапка: " + Q(r->source) +
                                "\nПричина: " + Q(r->reason.empty() ? "протокол проверки не удалось прочитать" : r->reason));
    }
    return;
  }
  const std::string xml = !folder && r ? r->fileXml : std::string();
  ProtocolResult result;
  if (r) {
    result.errors = r->errors.value_or(0);
    result.warnings = r->warnings.value_or(0);
  }
  // What is on the disc is looked at off the window's thread: one that does not answer leaves the
  // window to Esc and to a close.
  const QString what = folder ? "папка «" + Q(path) + "» не открыта" : "протокол «" + Q(path) + "» не открыт";
  struct Found {
    bool there = false, xmlThere = false;
  };
  auto found = std::make_shared<Found>();
  const QString waiting = "Ждем ответа диска: открывается " +
                          (folder ? "папка «" + Q(path) + "»" : "протокол «" + Q(path) + "»") +
                          ". Esc прерывает ожидание.";
  if (!Look(
          [found, path, folder, xml] {
            found->there = folder ? os::DirectoryExists(path) : os::FileExists(path);
            found->xmlThere = !xml.empty() && os::FileExists(xml);
          },
          waiting, false)) {
    if (!closeRequested_) Tell("Диск не ответил: " + what + ".");
    return;
  }
  if (!found->there) {
    dialogs.Message(this, folder ? "Папка «" + Q(path) + "» не найдена: ее удалили или переместили после проверки."
                                 : "Протокол «" + Q(path) + "» не найден: его удалили или переместили после проверки.");
    return;
  }
  if (owner_.context().opener.Open(path)) return;
  // Without a program for the page, the window shows what the protocol found.
  if (found->xmlThere) {
    auto findings = std::make_shared<std::vector<Finding>>();
    if (!Look([findings, xml] { *findings = ReadFindings(xml); }, waiting, false)) {
      if (!closeRequested_) Tell("Диск не ответил: " + what + ".");
      return;
    }
    ShowFindings(dialogs, this, Q(VerdictText(result)), xml, std::move(*findings));
    return;
  }
  dialogs.Message(
      this, folder ? "Не удалось открыть папку «" + Q(path) + "»: в системе нет программы для просмотра папок."
                   : "Не удалось открыть протокол «" + Q(path) + "»: в системе нет программы для просмотра таких файлов.");
}

void TfmPacketCheck::DBGResultDblClick() {
  if (const ResultRow* r = CurrentRow()) OpenPath(r->fileHtml, false);
}

void TfmPacketCheck::acOpenProtocolExecute() {
  if (const ResultRow* r = CurrentRow()) OpenPath(r->fileHtml, false);
}

void TfmPacketCheck::acOpenFolderExecute() {
  if (const ResultRow* r = CurrentRow()) OpenPath(SourceFolderOf(*r), true);
}

}  // namespace rovlak
