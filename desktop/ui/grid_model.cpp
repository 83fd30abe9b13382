#include "desktop/ui/grid_model.h"

#include <algorithm>

#include <QHeaderView>
#include <QTableView>

namespace rovlak {

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  return QString::fromUtf8(columns_[static_cast<std::size_t>(section)].title);
}

void GridModel::SizeColumns(QTableView& view) const {
  const QFontMetrics header = view.horizontalHeader()->fontMetrics();
  const QFontMetrics cells = view.fontMetrics();
  const int rows = rowCount();
  for (int c = 0; c < columnCount(); ++c) {
    int width = header.horizontalAdvance(headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    if (rows == 0) width = std::max(width, columns_[static_cast<std::size_t>(c)].width * cells.averageCharWidth());
    for (int r = 0; r < rows; ++r)
      width = std::max(width, cells.horizontalAdvance(data(index(r, c), Qt::DisplayRole).toString()));
    view.setColumnWidth(c, width + 16);
  }
}

}  // namespace rovlak
