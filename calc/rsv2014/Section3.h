// Section 3 (internal to the checker): the table of its subsections, what their rules share and
// the 2014 form's subsections of their own (organisations of disabled persons, mass media).
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "calc/rsv2014/Run.h"

namespace rovlak::calc::rsv2014 {

inline constexpr Finding kSection3Error = Error30("РСВР3");
inline constexpr Finding kSection3Caption30{"РСВР3", "30", "30"};

// A line of a family subsection: its element and those of its column 3 and 4 (none: column 3 only).
struct ShareLine {
  std::string_view line, element, column3, column4;
};

// A subsection and the tariff code that it proves. A family subsection (lines and rules) gets its
// presence rule, then its lines read, then its rules; one of its own (`own`) runs whenever the
// section is there and decides itself when its rules run.
struct Subsection {
  unsigned formats;
  std::string_view element;
  std::string_view code;
  std::string_view name;       // as the texts name it
  std::string_view abolished;  // the text for a report of a year without the tariff; empty: none
  std::span<const ShareLine> lines = {};
  void (*rules)(const Run&) = nullptr;
  void (*own)(const Run&, const xml::Node& section, const Subsection&) = nullptr;
};

// The subsection's tariff in section 2.1, or, for a tariff that ended with 2014, the report of a
// later year filling it.
void TariffRule(const Run& run, const Subsection& sub);

// v(line, b): ReportValues[line][b] as a Double, 0 when never written.
double V(const Run& run, std::string_view line, int b);
// "Строка " + line + " графа " + b + " должна быть больше 0" when v(line, b) is not above 0.00001.
void MustBePositive(const Run& run, const Finding& finding, std::string_view line, int b);
// A part above its whole: the finding at the whole's line.
void WholeNotBelowPart(const Run& run, std::string_view whole, std::string_view part, int b);
// A share below its floor, the text naming the floor in per cent; the caller tests the floor.
void FloorFinding(const Run& run, std::string_view line, int b, std::string_view percent);

// "(Указано в РСВ :" + F5(stated), with ", Расчитано: " + F5(computed) + ")" for a ratio.
std::string Stated(double v);
std::string StatedAndComputed(double v, double computed);

void DisabledMembers(const Run& run, const xml::Node& section, const Subsection& sub);  // 3.1
void DisabledCapital(const Run& run, const xml::Node& section, const Subsection& sub);  // 3.2
void MassMedia(const Run& run, const xml::Node& section, const Subsection& sub);        // 3.4

}  // namespace rovlak::calc::rsv2014
