/*
 * Builds one tree of rates from the plain rows of RateData, read mostly by year, then code, then
 * part of the rate. Codes joined in one row are tied to a single node within a year, so a value
 * written through one code shows under the others. A figure or group marked absent is skipped
 * instead of being written as 0. BuildRateTable starts from a new tree on each call and fills it
 * group by group through the small helpers above it.
 */
#include "rates/RateTable.h"

#include <string>
#include <string_view>
#include <vector>

#include "rates/RateData.h"

namespace rovlak {
namespace {

using namespace rates;

// The pieces are views into the text passed in, so that text must outlive them. Even an empty text
// gives one (empty) piece, which is why GroupNode may take the front of the list unchecked.
std::vector<std::string_view> SplitCodes(std::string_view codes) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t comma = codes.find(',', start);
    // For the last code comma is npos, and substr cuts the oversized length at the end of the
    // text: "01,52,53" gives pieces starting at 0, 3 and 6.
    out.push_back(codes.substr(start, comma - start));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

// The node of the first code, stored also under every other code of the group on the same year.
MultiArrayPtr GroupNode(IMultiArray& year, std::string_view codes) {
  const auto list = SplitCodes(codes);
  MultiArrayPtr node = year.Items(list.front());
  for (std::size_t i = 1; i < list.size(); ++i) year.SetItem(list[i], node);
  return node;
}

void Put(IMultiArray& node, std::string_view part, double value) { node.Items(part)->SetAsFloat(value); }

void Put(IMultiArray& node, std::string_view part, const Figure& value) {
  if (value) Put(node, part, *value);
}

// A cell C(22, 16, 6) becomes 22 and 0 under "1966", and 16 and 6 under "1967".
void PutCohorts(IMultiArray& node, const CohortCell& cell) {
  MultiArrayPtr older = node.Items("1966");
  Put(*older, "STRAH", cell.total);
  Put(*older, "ACM", 0.0);
  MultiArrayPtr younger = node.Items("1967");
  Put(*younger, "STRAH", cell.strah1967);
  Put(*younger, "ACM", cell.acm1967);
}

void PutCohortGroup(IMultiArray& root, int year, const char* codes, const CohortCell& cell) {
  // A dash must not reach GroupNode: in 2014 the dash of "НР,ЧЭС,ИНЖУ" would tie "НР" and "ЧЭС" to
  // one node, and the zeros of the later row "ЧЭС,ВПЭС,ВЖЭС" would then overwrite the 22 of
  // "НР,ИНЖУ".
  if (!cell.held) return;
  MultiArrayPtr yearNode = root.Items(std::to_string(year));
  PutCohorts(*GroupNode(*yearNode, codes), cell);
}

const AdditionalTariffRow* AdditionalTariffOf(int year) {
  for (const auto& row : kAdditionalTariffs)
    if (row.year == year) return &row;
  return nullptr;
}

}  // namespace

void BuildRateTable(MultiArrayPtr& rateTable) {
  rateTable = NewMultiArray();
  IMultiArray& root = *rateTable;

  // These texts sit at the root beside the years: ["НР"] reads "01,52,53", while ["2012"]["НР"]
  // holds cohort rates.
  for (const auto& row : kAllowedTariffs)
    for (const char* code : {row.category, row.vzhForm, row.vpForm}) root.Items(code)->SetAsString(row.tariffCodes);

  for (const auto& row : kYearLimits) {
    const std::string year = std::to_string(row.year);
    root.Items("MROT")->Items(year)->SetAsFloat(row.minWage);
    root.Items(year)->Items("МАКСЗАРОБОТОК")->SetAsFloat(row.maxBase);
  }

  for (const auto& row : kCohorts2010) {
    PutCohortGroup(root, 2010, row.codes, row.y2010);
    PutCohortGroup(root, 2011, row.codes, row.y2011);
  }
  for (const auto& row : kCohorts2012) {
    PutCohortGroup(root, 2012, row.codes, row.y2012);
    PutCohortGroup(root, 2013, row.codes, row.y2013);
    PutCohortGroup(root, 2014, row.codes, row.y2014);
    PutCohortGroup(root, 2015, row.codes, row.y2015);
  }

  for (const auto& row : kTariffs2010) {
    MultiArrayPtr node = GroupNode(*root.Items(std::to_string(row.year)), row.codes);
    Put(*node, "ЗЮК", row.pension);
    Put(*node, "СТРАХОВАЯ", row.insurance);
    Put(*node, "НАКОП", row.funded);
    Put(*node, "ФФОМС", row.federalMedical);
    Put(*node, "ТФОМС", row.territorialMedical);
  }
  for (const auto& row : kTariffs2012) {
    for (int year = row.firstYear; year <= row.lastYear; ++year) {
      MultiArrayPtr node = GroupNode(*root.Items(std::to_string(year)), row.codes);
      Put(*node, "ЗЮК", row.pension);
      Put(*node, "СТРАХОВАЯ", row.insurance);
      Put(*node, "НАКОП", row.funded);
      Put(*node, "ФОМС", row.medical);
      Put(*node, "ПРЕДЕЛ", row.aboveBase);
      // 2012 has no additional row, so its nodes get neither part; those of 2013 get 4 and 2.
      if (const auto* extra = AdditionalTariffOf(year)) {
        Put(*node, "ДОП1", extra->dop1);
        Put(*node, "ДОП2", extra->dop2);
      }
    }
  }

  // After the tariff rows, so that "01" finds the node it shares with "52" and "53".
  for (const auto& row : kRv3Rates) {
    for (int year = row.firstYear; year <= row.lastYear; ++year) {
      MultiArrayPtr yearNode = root.Items(std::to_string(year));
      Put(*yearNode->Items("01"), "РВ3", row.code01);
      Put(*yearNode->Items("21"), "РВ3", row.code21);
      Put(*yearNode->Items("22"), "РВ3", row.code22);
    }
  }

  for (const auto& row : kRsv2Rates) {
    MultiArrayPtr node = root.Items(std::to_string(row.year))->Items("01РСВ2");
    Put(*node, "ЗЮК", row.pension);
    Put(*node, "СТРАХОВАЯ", row.insurance);
    Put(*node, "НАКОП", row.funded);
    Put(*node, "ФФОМС", row.federalMedical);
    Put(*node, "ТФОМС", row.territorialMedical);
    Put(*node, "ОМС", row.medical);
  }

  for (int year : kClassYears) {
    MultiArrayPtr yearNode = root.Items(std::to_string(year));
    for (const auto& row : kClassRates) yearNode->Items(row.classCode)->SetAsFloat(row.rate);
  }
}

}  // namespace rovlak
