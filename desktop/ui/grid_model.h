// A read-only grid over a list of rows. Each column has a title and a width in characters for an
// empty grid; once it holds rows a column is as wide as its widest text, its title included.
#pragma once
#include <QAbstractTableModel>
#include <span>
#include <utility>
#include <vector>

class QTableView;

namespace rovlak {

struct GridColumn {
  const char* title;
  int width;  // in characters
};

// A column that gives way where the grid is narrow.
struct ElasticColumn {
  int column;
  int first = 0;  // characters of its text that it takes before the others share what is left
};

class GridModel : public QAbstractTableModel {
 public:
  explicit GridModel(std::span<const GridColumn> columns, QObject* parent = nullptr)
      : QAbstractTableModel(parent), columns_(columns) {}

  int columnCount(const QModelIndex& parent = {}) const override;
  // The column titles.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void SizeColumns(QTableView& view) const;
  // Fits the columns into the view's width, so that none needs scrolling to: a column not in
  // `elastic` is as wide as its title and its texts; the elastic ones share the rest, each at least
  // as wide as its title and no wider than its widest text, their texts elided (whole in a tooltip),
  // each first given its `first` characters where the rest allows.
  void FitColumns(QTableView& view, std::span<const ElasticColumn> elastic) const;

 private:
  std::span<const GridColumn> columns_;
};

template <class Row>
class RowsModel : public GridModel {
 public:
  using GridModel::GridModel;

  void setRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  const std::vector<Row>& rows() const { return rows_; }
  // nullptr outside the rows.
  const Row* row(int index) const {
    return index >= 0 && index < rowCount() ? &rows_[static_cast<std::size_t>(index)] : nullptr;
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

 private:
  std::vector<Row> rows_;
};

}  // namespace rovlak
