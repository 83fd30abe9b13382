#include "desktop/ui/grid_model.h"

#include <algorithm>
#include <vector>

#include <QHeaderView>
#include <QStyle>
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

namespace rovlak {

void GridModel::FitColumns(QTableView& view, std::span<const ElasticColumn> elastic) const {
  const QFontMetrics header = view.horizontalHeader()->fontMetrics();
  const QFontMetrics cells = view.fontMetrics();
  constexpr int kPad = 16;
  // A title takes its header's margins: what a larger font leaves of a screen of 1024x768 is shared by
  // seven of them.
  const int titlePad = 2 * view.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view.horizontalHeader()) + 4;
  const int rows = rowCount();
  auto titleWidth = [&](int c) {
    return header.horizontalAdvance(headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + titlePad;
  };
  auto textWidth = [&](int c) {
    int width = 0;
    for (int r = 0; r < rows; ++r) width = std::max(width, cells.horizontalAdvance(data(index(r, c), Qt::DisplayRole).toString()));
    return width + kPad;
  };
  auto isElastic = [&](int c) {
    return std::any_of(elastic.begin(), elastic.end(), [c](const ElasticColumn& e) { return e.column == c; });
  };
  int left = view.viewport()->width();
  for (int c = 0; c < columnCount(); ++c) {
    if (isElastic(c)) continue;
    const int width = std::max(titleWidth(c), textWidth(c));
    view.setColumnWidth(c, width);
    left -= width;
  }
  std::vector<int> least, most, first;
  int leastSum = 0;
  for (const ElasticColumn& e : elastic) {
    least.push_back(titleWidth(e.column));
    most.push_back(std::max(least.back(), textWidth(e.column)));
    first.push_back(std::clamp(e.first * cells.averageCharWidth() + kPad, least.back(), most.back()));
    leastSum += least.back();
  }
  // What the titles leave is shared evenly, a column that wants less than its share taking what it
  // wants: a short path is shown whole before two long names are shown a little longer. The columns
  // that tell rows apart have their first characters before the others have any.
  int spare = std::max(0, left - leastSum);
  std::vector<int> extra(elastic.size(), 0);
  auto share = [&](const std::vector<int>& upTo) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < elastic.size(); ++i)
      if (upTo[i] > least[i] + extra[i]) open.push_back(i);
    while (!open.empty() && spare > 0) {
      const int each = std::max(1, spare / static_cast<int>(open.size()));
      std::vector<std::size_t> still;
      for (const std::size_t i : open) {
        const int take = std::min({each, upTo[i] - least[i] - extra[i], spare});
        extra[i] += take;
        spare -= take;
        if (least[i] + extra[i] < upTo[i]) still.push_back(i);
      }
      open = std::move(still);
    }
  };
  share(first);
  share(most);
  for (std::size_t i = 0; i < elastic.size(); ++i) view.setColumnWidth(elastic[i].column, least[i] + extra[i]);
}

}  // namespace rovlak
