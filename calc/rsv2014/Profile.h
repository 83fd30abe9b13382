// The two formats of the 2014-2015 calculation as data: what the 2014 format does differently
// from the 2015 one is a field of its profile, never a second copy of a step.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "calc/common/CalcContext.h"

namespace rovlak::calc::rsv2014 {

// A row of a subsection 2.1: its store key, its path under the subsection, whether its columns are
// also totalled over the subsections, and the first report year that reads it (0: every year).
struct RowSpec {
  std::string_view line;
  std::string_view path;
  bool accumulated;
  int fromYear = 0;
};

// The formats as bits: a row of a rule table names the formats it belongs to.
enum Format : unsigned { kFormat2015 = 1u << 0, kFormat2014 = 1u << 1, kBothFormats = kFormat2015 | kFormat2014 };

// The report years a row applies to: from <= year < until, 0 leaving a side open.
struct Years {
  std::int32_t from = 0;
  std::int32_t until = 0;
  constexpr bool Hold(std::int32_t year) const { return year >= from && (until == 0 || year < until); }
};
inline constexpr Years kEveryYear{};
inline constexpr Years kBefore2015{0, 2015};
inline constexpr Years kFrom2015{2015, 0};

using Section1Reader = void (*)(CheckContext&, std::string_view, std::string_view, const std::vector<xml::Node>&);

struct Profile : CalcProfile {
  Format format = kFormat2015;
  std::string_view section3Element;
  std::string_view section4Element;
  Section1Reader readSection1 = nullptr;
  std::span<const RowSpec> rows;  // of a subsection 2.1, in reading order
  // Title: a report of 2015 or later in this format is accepted for the first quarter only.
  bool firstQuarterOnlyFrom2015 = false;
};

const Profile& Profile2015();
const Profile& Profile2014();

// The elements every format shares.
inline constexpr std::string_view kSection1 = "Раздел1РасчетПоНачисленнымУплаченным2014";
inline constexpr std::string_view kSection2 = "Раздел2РасчетПоТарифуИдопТарифу";
inline constexpr std::string_view kSection5 = "Раздел5СведенияОВыплатахВпользуОбучающихся2014";
inline constexpr std::string_view kSection4RowsOf = "СуммаДоначисленныхВзносовЗаПериодНачинаяС2014";
inline constexpr std::string_view kSection5RowsOf = "СведенияОбОбучающемся";

}  // namespace rovlak::calc::rsv2014
