// The statutory figures of the rate table as plain rows, one row per group of codes that share a
// node. RateTable.cpp turns them into the tree; RateData.cpp holds the figures.
#pragma once
#include <optional>
#include <span>

namespace rovlak::rates {

// A figure the table does not hold at all (it then reads 0), as opposed to an explicit 0.
using Figure = std::optional<double>;
inline constexpr std::nullopt_t kAbsent = std::nullopt;

// Codes are written joined by "," (no blanks); a row's codes share one node within a year.

struct AllowedTariffRow {
  const char* category;
  const char* vzhForm;
  const char* vpForm;
  const char* tariffCodes;  // stored as it stands under each of the three codes
};

// One cohort cell "total · strah1967 + acm1967": under "1966" STRAH = total and ACM = 0.
struct CohortCell {
  bool held;  // false: the year has no such group (a dash)
  double total;
  double strah1967;
  double acm1967;
};

struct CohortRow2010 {
  const char* codes;
  CohortCell y2010, y2011;
};

struct CohortRow2012 {
  const char* codes;
  CohortCell y2012, y2013, y2014, y2015;
};

struct TariffRow2010 {
  const char* codes;
  int year;
  double pension, insurance, funded, federalMedical, territorialMedical;
};

struct TariffRow2012 {
  const char* codes;
  int firstYear, lastYear;
  Figure pension, insurance, funded;
  double medical, aboveBase;
};

struct AdditionalTariffRow {
  int year;
  double dop1, dop2;
};

struct Rv3Row {
  int firstYear, lastYear;
  double code01, code21, code22;
};

struct Rsv2Row {
  int year;
  Figure pension, insurance, funded, federalMedical, territorialMedical, medical;
};

struct ClassRow {
  const char* classCode;
  double rate;
};

struct YearLimitRow {
  int year;
  double maxBase, minWage;
};

extern const std::span<const AllowedTariffRow> kAllowedTariffs;
extern const std::span<const CohortRow2010> kCohorts2010;
extern const std::span<const CohortRow2012> kCohorts2012;
extern const std::span<const TariffRow2010> kTariffs2010;
extern const std::span<const TariffRow2012> kTariffs2012;
extern const std::span<const AdditionalTariffRow> kAdditionalTariffs;
extern const std::span<const Rv3Row> kRv3Rates;
extern const std::span<const Rsv2Row> kRsv2Rates;
extern const int kClassYears[2];
extern const std::span<const ClassRow> kClassRates;
extern const std::span<const YearLimitRow> kYearLimits;

}  // namespace rovlak::rates
