#include "calc/common/Unchecked.h"

#include <optional>

#include "engine/core/Helpers.h"

namespace rovlak::calc {

bool HoldsFigures(const xml::Node& element) {
  if (!element || element.Kind() != xml::NodeKind::Element) return false;
  bool leaf = true;
  for (xml::Node n = element.FirstChild(); n; n = n.NextSibling()) {
    if (n.Kind() != xml::NodeKind::Element) continue;
    leaf = false;
    if (HoldsFigures(n)) return true;
  }
  return leaf && ParseAmount(element.Text()) != 0;
}

bool AnyTotalHoldsFigures(const xml::NodeList& blocks, std::string_view totalPath) {
  for (const xml::Node& block : blocks)
    if (HoldsFigures(block.SelectSingleNode(totalPath))) return true;
  return false;
}

std::size_t ReadTotalAt(const xml::NodeList& blocks, std::string_view totalPath, TotalRead read) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].SelectSingleNode(totalPath)) return i;
    if (read == TotalRead::FirstBlock) break;
  }
  return blocks.size();
}

void FileUnreadTotals(const CalcContext& calc, const Finding& finding, const xml::NodeList& blocks,
                      std::string_view totalPath, TotalRead read, std::string_view text) {
  const std::size_t at = ReadTotalAt(blocks, totalPath, read);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i != at && HoldsFigures(blocks[i].SelectSingleNode(totalPath))) {
      calc.File(finding, text);
      return;
    }
  }
}

std::vector<TotalColumn> StudentTotalColumns() {
  std::vector<TotalColumn> columns;
  for (const char* name : {"СуммаВсегоСначалаРасчетногоПериода", "СуммаПоследние1месяц", "СуммаПоследние2месяц",
                           "СуммаПоследние3месяц"})
    columns.push_back({std::string("СуммыВыплатИвознаграждений/") + name, name});
  return columns;
}

std::vector<LaterTotalOff> LaterTotalsOff(const xml::NodeList& blocks, std::string_view rowName,
                                          std::string_view totalName, std::span<const TotalColumn> columns,
                                          TotalRead read, std::span<const fmt::Amount> grand) {
  std::vector<LaterTotalOff> off;
  const std::string rows(rowName);
  auto sumOf = [&](const xml::Node& block, const TotalColumn& c, fmt::Amount& sum) {
    for (const xml::Node& row : block.SelectNodes(rows))
      if (const xml::Node n = row.SelectSingleNode(c.row)) sum += ReadAmount(n.Text());
  };
  const std::size_t at = ReadTotalAt(blocks, totalName, read);
  std::vector<fmt::Amount> sums;  // over every element, found when a later row first needs them
  std::vector<bool> readOff(columns.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i == at) continue;
    const xml::Node total = blocks[i].SelectSingleNode(totalName);
    if (!total) continue;
    if (sums.empty()) {
      sums.resize(columns.size());
      for (std::size_t c = 0; c < columns.size(); ++c)
        for (const xml::Node& block : blocks) sumOf(block, columns[c], sums[c]);
    }
    const std::span<const fmt::Amount> whole = grand.empty() ? std::span<const fmt::Amount>(sums) : grand;
    // A column the row leaves out states nothing: the row is read by the columns it has.
    std::vector<std::optional<fmt::Amount>> stated(columns.size());
    std::vector<fmt::Amount> own(columns.size());
    std::size_t has = 0, ownMatch = 0, wholeMatch = 0, sumsMatch = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const xml::Node n = total.SelectSingleNode(columns[c].total);
      if (!n) continue;
      stated[c] = ReadAmount(n.Text());
      sumOf(blocks[i], columns[c], own[c]);
      ++has;
      ownMatch += AmountsDiffer(*stated[c], own[c], 0.001L) ? 0 : 1;
      wholeMatch += AmountsDiffer(*stated[c], whole[c], 0.001L) ? 0 : 1;
      sumsMatch += AmountsDiffer(*stated[c], sums[c], 0.001L) ? 0 : 1;
    }
    if (ownMatch == has || wholeMatch == has) continue;
    if (!grand.empty() && sumsMatch == has) {
      for (std::size_t c = 0; c < columns.size(); ++c)
        if (stated[c] && !readOff[c] && AmountsDiffer(grand[c], sums[c], 0.001L)) {
          readOff[c] = true;
          off.push_back({at, c, grand[c], sums[c], true});
        }
      continue;
    }
    const std::span<const fmt::Amount> reading = ownMatch > wholeMatch ? std::span<const fmt::Amount>(own) : whole;
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (stated[c] && AmountsDiffer(*stated[c], reading[c], 0.001L)) off.push_back({i, c, *stated[c], reading[c]});
  }
  return off;
}

}  // namespace rovlak::calc
