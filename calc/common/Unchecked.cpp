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

TotalsReading ReadTotalsOverElements(const xml::NodeList& blocks, std::string_view rowName,
                                     std::string_view totalName, std::span<const TotalColumn> columns,
                                     std::span<const fmt::Amount> whole, bool repeats,
                                     std::span<const RowPack> rowPacks) {
  const std::size_t n = columns.size();
  const std::string rows(rowName);
  auto near = [](const fmt::Amount& a, const fmt::Amount& b) { return !AmountsDiffer(a, b, 0.001L); };
  struct Row {
    std::size_t block;
    std::vector<std::optional<fmt::Amount>> stated;
    std::vector<fmt::Amount> own;
    RowPack packs;  // of its element's rows, where each one's was read
    bool isOwn = true, isWhole = true;
  };
  std::vector<fmt::Amount> sums(n), subtotals(n);
  std::vector<Row> totals;
  bool everyElementTotalled = true;  // every element with rows has a subtotal that stands
  std::size_t rowAt = 0;             // into rowPacks
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::vector<fmt::Amount> own(n);
    RowPack packs;
    if (!rowPacks.empty()) packs.emplace(n);
    const xml::NodeList elementRows = blocks[i].SelectNodes(rows);
    for (const xml::Node& row : elementRows) {
      for (std::size_t c = 0; c < n; ++c)
        if (const xml::Node v = row.SelectSingleNode(columns[c].row)) own[c] += ReadAmount(v.Text());
      const RowPack* pack = rowAt < rowPacks.size() ? &rowPacks[rowAt] : nullptr;
      ++rowAt;
      if (!packs) continue;
      if (!pack || !*pack || (*pack)->size() != n) packs.reset();
      else
        for (std::size_t c = 0; c < n; ++c) (*packs)[c] += (**pack)[c];
    }
    for (std::size_t c = 0; c < n; ++c) sums[c] += own[c];
    const xml::Node total = blocks[i].SelectSingleNode(totalName);
    if (!total) {
      everyElementTotalled = everyElementTotalled && elementRows.empty();
      continue;
    }
    Row r{i, std::vector<std::optional<fmt::Amount>>(n), std::move(own), std::move(packs)};
    bool ofRows = true, ofPacks = r.packs.has_value();
    for (std::size_t c = 0; c < n; ++c) {
      if (const xml::Node v = total.SelectSingleNode(columns[c].total)) r.stated[c] = ReadAmount(v.Text());
      else if (totals.empty()) r.stated[c] = fmt::Amount();  // the first row is read whole
      if (!r.stated[c]) continue;
      const bool ofColumnPacks = r.packs && near(*r.stated[c], (*r.packs)[c]);
      ofRows = ofRows && near(*r.stated[c], r.own[c]) && (columns[c].rowHeldToPack || !r.packs || ofColumnPacks);
      ofPacks = ofPacks && ofColumnPacks;
    }
    // The sums of its rows as they stand also stand: a row off its pack is reported itself.
    r.isOwn = ofRows || ofPacks;
    if (r.isOwn)
      for (std::size_t c = 0; c < n; ++c) subtotals[c] += ofRows ? r.own[c] : (*r.packs)[c];
    everyElementTotalled = everyElementTotalled && r.isOwn;
    totals.push_back(std::move(r));
  }
  const std::span<const fmt::Amount> w = whole.empty() ? std::span<const fmt::Amount>(sums) : whole;
  for (Row& r : totals)
    for (std::size_t c = 0; c < n; ++c)
      if (r.stated[c]) r.isWhole = r.isWhole && near(*r.stated[c], w[c]);

  TotalsReading out{blocks.size(), std::vector<std::optional<fmt::Amount>>(n), {}};
  const Row* read = nullptr;
  for (const Row& r : totals)
    if (r.isWhole) {
      read = &r;
      break;
    }
  if (read) {
    // A later row that is the whole states nothing of a column it leaves out: the whole stands there.
    for (std::size_t c = 0; c < n; ++c)
      out.figures[c] = read->stated[c] ? read->stated[c] : (read == &totals.front() ? std::nullopt : std::optional(w[c]));
  } else if (!totals.empty() && everyElementTotalled) {
    // The subtotals make the sums of the rows, which the rules then hold to whatever else they hold
    // the total to (a list's packs).
    for (std::size_t c = 0; c < n; ++c) out.figures[c] = subtotals[c];
  } else if (!totals.empty()) {
    // No row is the whole: the one meant as the whole is the first that is no subtotal; of a list,
    // whose row read is held to its packs, the first found.
    read = &totals.front();
    for (const Row& r : totals)
      if (!r.isOwn && !repeats) {
        read = &r;
        break;
      }
    for (std::size_t c = 0; c < n; ++c) {
      const xml::Node v = blocks[read->block].SelectSingleNode(totalName).SelectSingleNode(columns[c].total);
      if (v) out.figures[c] = read->stated[c];
    }
  }
  if (read) out.read = read->block;
  for (const Row& r : totals) {
    if (&r == read || r.isOwn || r.isWhole) continue;
    // A subtotal is held to its element's packs where each was read, as the whole is to every pack.
    const std::vector<fmt::Amount>& own = r.packs ? *r.packs : r.own;
    std::size_t ownMatch = 0, wholeMatch = 0;
    bool repeat = repeats && read;
    for (std::size_t c = 0; c < n; ++c) {
      if (!r.stated[c]) continue;
      ownMatch += near(*r.stated[c], own[c]) ? 1 : 0;
      wholeMatch += near(*r.stated[c], w[c]) ? 1 : 0;
      repeat = repeat && near(*r.stated[c], out.figures[c].value_or(fmt::Amount()));
    }
    if (repeat) continue;
    const std::span<const fmt::Amount> reading = ownMatch > wholeMatch ? std::span<const fmt::Amount>(own) : w;
    for (std::size_t c = 0; c < n; ++c)
      if (r.stated[c] && !near(*r.stated[c], reading[c])) out.off.push_back({r.block, c, *r.stated[c], reading[c]});
  }
  return out;
}

}  // namespace rovlak::calc
