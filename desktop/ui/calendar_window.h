// The holiday calendar window: the calendar table in a grid and its import from a text file.
#pragma once
#include <QDialog>

#include "check/calendar/Calendar.h"
#include "desktop/ui/grid_model.h"

class QAction;
class QTableView;

namespace rovlak {

class TForm1;

class CalendarModel : public RowsModel<CalendarRow> {
  Q_OBJECT
 public:
  explicit CalendarModel(QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role) const override;
};

class TfmCalendar : public QDialog {
  Q_OBJECT
 public:
  explicit TfmCalendar(TForm1& owner);
  ~TfmCalendar() override;

  CalendarModel& calendar() { return model_; }
  bool connected() const;

 public slots:
  void acImportExecute();

 private:
  bool Reload();

  TForm1& owner_;
  bool connected_ = false;  // the database opened when the window did
  CalendarModel model_;
  QTableView* DBGrid1;
};

}  // namespace rovlak
