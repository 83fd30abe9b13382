// The figures of the rate table. Rates are per cent, limits roubles. Each row is one node per
// year, stored under every code of the row; nothing is shared across years.
#include "rates/RateData.h"

namespace rovlak::rates {
namespace {

// Tariff codes allowed with each insured-person category and its ВЖ and ВП forms. The three
// codes of a row hold the same text on nodes of their own. "ФЛ", "ДП", "ОЗОИ" and "УСЕН" have no
// list (they read an empty text).
constexpr AllowedTariffRow kAllowedTariffRows[] = {
    // category  ВЖ form   ВП form   allowed tariff codes
    {"НР",      "ВЖНР",  "ВПНР",  "01,52,53"},
    {"ООИ",     "ВЖОИ",  "ВПОИ",  "03"},
    {"ЕСХН",    "ВЖЕН",  "ВПЕН",  "04"},
    {"ОДИТ",    "ВЖИТ",  "ВПИТ",  "06"},
    {"ПНЭД",    "ВЖЭД",  "ВПЭД",  "07,16"},
    {"ХО",      "ВЖХО",  "ВПХО",  "08"},
    {"СМИ",     "ВЖСИ",  "ВПСИ",  "09"},
    {"ИЦС",     "ВЖЦС",  "ВПЦС",  "10"},
    {"АСБ",     "ВЖСБ",  "ВПСБ",  "11,12,13"},
    {"ИНЖУ",    "ВЖИЖ",  "ВПИЖ",  "14"},
    {"СХ",      "ВЖСХ",  "ВПСХ",  "18"},
    {"ХМН",     "ВЖМН",  "ВПМН",  "19,20"},
    {"ЧЭС",     "ВЖЭС",  "ВПЭС",  "15"},
    {"ТВЭЗ",    "ВЖТЗ",  "ВПТЗ",  "36"},
    {"КРС",     "ВЖКС",  "ВПКС",  "23"},
    {"ТОР",     "ВЖТР",  "ВПТР",  "24"},
};

constexpr CohortCell C(double total, double strah1967, double acm1967) {
  return {true, total, strah1967, acm1967};
}
// The year holds no such group: its codes are in another row of the year, or nowhere.
constexpr CohortCell kDash{false, 0, 0, 0};

// Cohort rates of 2010 and 2011: every code has a node of its own. No ВЖ or ВП form is held in
// these years, so their rates read 0.
constexpr CohortRow2010 kCohortRows2010[] = {
    // code     2010              2011
    {"НР",     C(20, 14, 6),     C(26, 20, 6)},
    {"ФЛ",     C(20, 14, 6),     C(26, 20, 6)},
    {"ДП",     C(20, 14, 6),     C(26, 20, 6)},
    {"СХ",     C(15.8, 9.8, 6),  C(16, 10, 6)},
    {"ОЗОИ",   C(14, 8, 6),      C(16, 10, 6)},
    {"ЕСХН",   C(10.3, 4.3, 6),  C(16, 10, 6)},
    {"УСЕН",   C(14, 8, 6),      C(18, 12, 6)},
    {"ХМН",    kDash,            C(16, 10, 6)},
    {"ООИ",    kDash,            C(16, 10, 6)},
    {"ХО",     kDash,            C(8, 2, 6)},
    {"ТВЭЗ",   kDash,            C(8, 2, 6)},
    {"ОДИТ",   kDash,            C(8, 2, 6)},
    {"СМИ",    kDash,            C(20, 14, 6)},
    {"ПНЭД",   kDash,            C(18, 12, 6)},
    {"ИЦС",    kDash,            C(14, 8, 6)},
};

// Cohort rates of 2012 to 2015: the codes of a row share one node within each year. Codes that
// no row of a year lists have no rates that year and read 0: "ВЖИЖ" and "ВПИЖ" in every year;
// in 2015 "СХ", "ХМН", "ООИ", "ЕСХН" with their forms, and "ВПСИ", "ВЖСИ"; "КРС", "ТОР" and
// their forms before 2015; "ФЛ", "ДП", "ОЗОИ", "УСЕН"; every code in 2016.
constexpr CohortRow2012 kCohortRows2012[] = {
    // codes sharing one node                          2012                2013                2014                2015
    {"НР,ЧЭС,ИНЖУ",                                    C(22, 16, 6),       C(22, 16, 6),       kDash,              kDash},
    {"НР,ИНЖУ",                                        kDash,              kDash,              C(22, 16, 6),       C(22, 16, 6)},
    {"ЧЭС,ВПЭС,ВЖЭС",                                  kDash,              kDash,              C(0, 0, 0),         C(0, 0, 0)},
    {"ВПНР,ВЖНР,ВПЭС,ВЖЭС",                            C(22, 22, 0),       C(22, 22, 0),       kDash,              kDash},
    {"ВПНР,ВЖНР",                                      kDash,              kDash,              C(22, 22, 0),       C(22, 22, 0)},
    {"СХ,ХМН,ООИ,ЕСХН",                                C(16, 10, 6),       C(21, 15, 6),       C(21, 15, 6),       kDash},
    {"ВПСХ,ВЖСХ,ВПОИ,ВЖОИ,ВПЕН,ВЖЕН,ВПМН,ВЖМН",        C(16, 16, 0),       C(21, 21, 0),       C(21, 21, 0),       kDash},
    {"ТВЭЗ,ОДИТ,ХО",                                   C(8, 2, 6),         C(8, 2, 6),         C(8, 2, 6),         C(8, 2, 6)},
    {"ВПТЗ,ВЖТЗ,ВПИТ,ВЖИТ,ВПХО,ВЖХО",                  C(8, 8, 0),         C(8, 8, 0),         C(8, 8, 0),         C(8, 8, 0)},
    {"ПНЭД,АСБ",                                       C(20, 14, 6),       C(20, 14, 6),       C(20, 14, 6),       C(20, 14, 6)},
    {"ВПЭД,ВЖЭД,ВПСБ,ВЖСБ",                            C(20, 20, 0),       C(20, 20, 0),       C(20, 20, 0),       C(20, 20, 0)},
    {"СМИ",                                            C(20.8, 14.8, 6),   C(21.6, 15.6, 6),   kDash,              C(22, 22, 0)},
    {"ВПСИ,ВЖСИ",                                      C(20.8, 20.8, 0),   C(21.6, 21.6, 0),   kDash,              kDash},
    {"СМИ,ВПСИ,ВЖСИ",                                  kDash,              kDash,              C(23.2, 23.2, 0),   kDash},
    {"ИЦС",                                            C(14, 8, 6),        C(14, 8, 6),        C(14, 8, 6),        C(14, 8, 6)},
    {"ВПЦС,ВЖЦС",                                      C(14, 14, 0),       C(14, 14, 0),       C(14, 14, 0),       C(14, 14, 0)},
    {"КРС,ВПКС,ВЖКС,ТОР,ВПТР,ВЖТР",                    kDash,              kDash,              kDash,              C(6, 6, 0)},
};

// Rate parts of 2010 and 2011 ("ЗЮК", "СТРАХОВАЯ", "НАКОП", "ФФОМС", "ТФОМС"). "3РАЗДЕЛ" holds
// the section-3 rates of the 2010-2011 calculation. "05" is held in 2010 only.
constexpr TariffRow2010 kTariffRows2010[] = {
    // codes sharing one node   year   ЗЮК    СТРАХ  НАКОП  ФФОМС  ТФОМС
    {"01",                      2010,  20,    14,    6,     1.1,   2},
    {"02",                      2010,  15.8,  9.8,   6,     1.1,   1.2},
    {"03",                      2010,  14,    8,     6,     0,     0},
    {"04",                      2010,  10.3,  4.3,   6,     0,     0},
    {"05",                      2010,  14,    8,     6,     0,     0},
    {"06",                      2010,  14,    8,     6,     0,     0},
    {"3РАЗДЕЛ",                 2010,  14,    8,     6,     0,     0},
    {"01",                      2011,  26,    20,    6,     3.1,   2},
    {"51",                      2011,  26,    20,    6,     3.1,   2},
    {"02,03,04,3РАЗДЕЛ",        2011,  16,    10,    6,     1.1,   1.2},
    {"06,08,36",                2011,  8,     2,     6,     2,     2},
    {"07",                      2011,  18,    12,    6,     3.1,   2},
    {"09",                      2011,  20,    14,    6,     1.1,   2},
    {"10",                      2011,  14,    8,     6,     0,     0},
};

// Rate parts of 2012 to 2015 ("ЗЮК", "СТРАХОВАЯ", "НАКОП", "ФОМС", "ПРЕДЕЛ"); a row with a span
// of years is one node in each of them. In 2015 none of "18", "19", "20", "03", "04" is held.
constexpr TariffRow2012 kTariffRows2012[] = {
    // codes sharing one node   years        ЗЮК       СТРАХ     НАКОП     ФОМС  ПРЕДЕЛ
    {"01,52,53",                2012, 2015,  22,       16,       6,        5.1,  10},
    {"14",                      2012, 2015,  22,       16,       6,        5.1,  0},
    {"09",                      2012, 2012,  20.8,     14.8,     6,        3.3,  0},
    {"09",                      2013, 2013,  21.6,     15.6,     6,        3.5,  0},
    {"09",                      2014, 2014,  23.2,     23.2,     0,        3.9,  0},
    // The pension rates of "09" in 2015 are not fixed: the three parts stay absent and read 0.
    {"09",                      2015, 2015,  kAbsent,  kAbsent,  kAbsent,  5.1,  10},
    {"07,11,12,13",             2012, 2015,  20,       14,       6,        0,    0},
    {"18,19,20,03,04",          2012, 2012,  16,       10,       6,        2.3,  0},
    {"18,19,20,03,04",          2013, 2014,  21,       15,       6,        3.7,  0},
    {"10",                      2012, 2015,  14,       8,        6,        0,    0},
    {"06,08,36",                2012, 2015,  8,        2,        6,        4,    0},
    {"15",                      2012, 2015,  0,        0,        0,        0,    0},
    {"16",                      2013, 2015,  20,       14,       6,        0,    0},
    {"23,24",                   2015, 2015,  6,        6,        0,        0.1,  0},
};

// Additional tariffs: held on every node of kTariffRows2012 in these years, on no node before.
constexpr AdditionalTariffRow kAdditionalTariffRows[] = {
    // year  ДОП1  ДОП2
    {2013,   4,    2},
    {2014,   6,    4},
    {2015,   9,    6},
};

// RV-3 rates under the tariff codes "01", "21", "22". "01" sits on the node of tariff code "01"
// (shared with "52" and "53" in 2012 to 2015); "21" and "22" hold only this rate. In 2016 the
// year holds nothing else.
constexpr Rv3Row kRv3Rows[] = {
    // years      "01"  "21"  "22"
    {2010, 2010,  14,   14,   14},
    {2011, 2016,  14,   14,   6.7},
};

// RSV-2 rates under "01РСВ2". The medical parts a year does not hold stay absent and read 0.
constexpr Rsv2Row kRsv2Rows[] = {
    // year  ЗЮК  СТРАХ  НАКОП  ФФОМС    ТФОМС    ОМС
    {2010,   20,  14,    6,     1.1,     2,       kAbsent},
    {2011,   26,  20,    6,     3.1,     2,       kAbsent},
    {2012,   26,  20,    6,     5.1,     0,       5.1},
    {2013,   26,  26,    0,     kAbsent, kAbsent, 5.1},
    {2014,   26,  26,    0,     kAbsent, kAbsent, 5.1},
    {2015,   26,  26,    0,     kAbsent, kAbsent, 5.1},
};

// Working-condition classes: the rate is the own value of [year][class], with no children.
constexpr ClassRow kClassRows[] = {
    // class   rate
    {"О4",     8},
    {"В3.1",   2},
    {"В3.2",   4},
    {"В3.3",   6},
    {"В3.4",   7},
};

// Maximum contribution base ([year]["МАКСЗАРОБОТОК"]) and minimum monthly wage (["MROT"][year]).
// 2016 holds neither; both read 0.
constexpr YearLimitRow kYearLimitRows[] = {
    // year  maximum base  minimum wage
    {2010,   415000,       4330},
    {2011,   463000,       4330},
    {2012,   512000,       4611},
    {2013,   568000,       5205},
    {2014,   624000,       5554},
    {2015,   711000,       5965},
};

}  // namespace

const std::span<const AllowedTariffRow> kAllowedTariffs{kAllowedTariffRows};
const std::span<const CohortRow2010> kCohorts2010{kCohortRows2010};
const std::span<const CohortRow2012> kCohorts2012{kCohortRows2012};
const std::span<const TariffRow2010> kTariffs2010{kTariffRows2010};
const std::span<const TariffRow2012> kTariffs2012{kTariffRows2012};
const std::span<const AdditionalTariffRow> kAdditionalTariffs{kAdditionalTariffRows};
const std::span<const Rv3Row> kRv3Rates{kRv3Rows};
const std::span<const Rsv2Row> kRsv2Rates{kRsv2Rows};
const int kClassYears[2] = {2014, 2015};
const std::span<const ClassRow> kClassRates{kClassRows};
const std::span<const YearLimitRow> kYearLimits{kYearLimitRows};

}  // namespace rovlak::rates
