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
  const QFontMetrics metrics = view.horizontalHeader()->fontMetrics();
  for (int c = 0; c < columnCount(); ++c) {
    const int title = metrics.horizontalAdvance(headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    const int width = columns_[static_cast<std::size_t>(c)].width * metrics.averageCharWidth();
    view.setColumnWidth(c, std::max(width, title + 16));
  }
}

}  // namespace rovlak
