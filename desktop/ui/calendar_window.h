// The holiday calendar window: the calendar table in a grid and its import from a text file.
#pragma once
#include <QAbstractTableModel>
#include <QDialog>
#include <memory>
#include <vector>

#include "desktop/core/calendar.h"

class QAction;
class QTableView;

namespace rovlak {

namespace db {
class Database;
}
class TForm1;

class CalendarModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void setRows(std::vector<CalendarRow> rows);
  const std::vector<CalendarRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  static int displayWidth(int column);

 private:
  std::vector<CalendarRow> rows_;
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
  void Reload();

  TForm1& owner_;
  std::unique_ptr<db::Database> IBDatabase;
  CalendarModel model_;
  QTableView* DBGrid1;
};

}  // namespace rovlak
