#include "desktop/ui/calendar_window.h"

#include <QAction>
#include <algorithm>
#include <QDir>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "desktop/core/library.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/whole_text.h"

namespace rovlak {

namespace {
const GridColumn kColumns[] = {{"Дата", 24}, {"Рабочий день", 18}, {"Код региона", 23}};
}  // namespace

CalendarModel::CalendarModel(QObject* parent) : RowsModel(kColumns, parent) {}

QVariant CalendarModel::data(const QModelIndex& index, int role) const {
  const CalendarRow* r = row(index.row());
  if (role != Qt::DisplayRole || !r) return {};
  switch (index.column()) {
    case 0: return Q(r->date);
    case 1: return Q(r->isWork);
    case 2: return Q(r->regionCode);
  }
  return {};
}

TfmCalendar::TfmCalendar(TForm1& owner)
    : QDialog(&owner), owner_(owner) {
  setObjectName("fmCalendar");
  setWindowTitle("Календарь");
  auto* layout = new QVBoxLayout(this);

  auto* toolBar = new QToolBar(this);
  toolBar->setObjectName("ToolBar1");
  toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Only the import has a command; the other buttons stand as the window always had them.
  for (auto [name, caption] : {std::pair{"acAdd", "Добавить"}, {"acEdit", "Изменить"}, {"acDelete", "Удалить"}}) {
    QAction* action = toolBar->addAction(caption);
    action->setObjectName(name);
  }
  toolBar->addSeparator();
  QAction* acImport = toolBar->addAction("Загрузка календаря");
  acImport->setObjectName("acImport");
  QAction* acExport = toolBar->addAction("Выгрузка календаря");
  acExport->setObjectName("acExport");
  connect(acImport, &QAction::triggered, this, &TfmCalendar::acImportExecute);
  layout->addWidget(toolBar);
  // As wide as its bar, so that no button of it hides behind the bar's arrow whatever the font.
  const QMargins margins = layout->contentsMargins();
  resize(WithinScreen(*this, {std::max(600, toolBar->sizeHint().width() + margins.left() + margins.right()), 500}));

  DBGrid1 = new QTableView(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setModel(&model_);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  model_.SizeColumns(*DBGrid1);
  layout->addWidget(DBGrid1, 1);

  // FormCreate
  connected_ = Reload();
}

TfmCalendar::~TfmCalendar() = default;

bool TfmCalendar::connected() const { return connected_; }

// The library reads the database; the window holds no connection of its own.
bool TfmCalendar::Reload() {
  CalendarRead read = owner_.context().library.ReadCalendar(owner_.context().folder);
  if (!read.connected) {
    owner_.context().dialogs.Message(this, QString::fromUtf8(read.message));
    return false;
  }
  model_.setRows(std::move(read.rows));
  return true;
}

void TfmCalendar::acImportExecute() {
  const QString file = owner_.context().dialogs.OpenFile(this, QDir::homePath(), "*.csv (*.csv)");
  if (file.isEmpty()) return;
  if (!connected_) {
    owner_.context().dialogs.Message(this, "Нет соединения с базой данных");
    return;
  }
  const ImportOutcome outcome = owner_.context().library.ImportCalendar(owner_.context().folder, S(file));
  // The rows are read anew, from the file that took the old one's place where the import made one.
  Reload();
  if (!outcome.message.empty()) owner_.context().dialogs.Message(this, Q(outcome.message));
}

}  // namespace rovlak
