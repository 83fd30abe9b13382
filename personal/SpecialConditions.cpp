/*
 * Turns one block of special working conditions into a flat record of texts and flags, then sorts
 * that record into the groups used for the additional tariffs. ReadSpecialConditions does the
 * reading, and ClassifyForTariffs works on its result alone, without going back to the XML. The
 * two are tied by a convention: "-1" stands for a code not given and "0" for a measure not given.
 * ReadLeaveCode serves callers that need just the leave code.
 */
#include "personal/SpecialConditions.h"

#include "engine/core/Helpers.h"
#include "personal/CodeSets.h"
#include "personal/Elements.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {
// The text is not trimmed, so a code of blanks is kept as given.
std::string Code(const xml::Node& n) {
  std::string t = n.Text();
  return t.empty() ? std::string("-1") : t;
}

// Keeps the original text of a non-zero whole number; zero, blank or unreadable text becomes "0".
std::string Measure(const xml::Node& n) {
  std::string t = n.Text();
  std::int32_t v = 0;
  return fmt::TryStrToInt(t, v) && v != 0 ? t : std::string("0");
}

// Unlike Code, tells a missing element, "-1", from an empty one, which stays an empty string.
std::string Listed(const xml::Node& n) { return n ? text::Trim(n.Text()) : std::string("-1"); }

void ReadHours(const xml::Node& hours, std::string& h, std::string& m) {
  h = Measure(Child(hours, "Часы"));
  m = Measure(Child(hours, "Минуты"));
}

void ReadCalendar(const xml::Node& calendar, std::string& y, std::string& m, std::string& d) {
  y = Measure(Child(calendar, "ВсеГоды"));
  m = Measure(Child(calendar, "ВсеМесяцы"));
  d = Measure(Child(calendar, "ВсеДни"));
}
}  // namespace

std::string ReadLeaveCode(const xml::Node& block) {
  return Code(Child(Child(block, "ОсобенностиУчета"), "ДекретДети"));
}

SpecialConditionsBlock ReadSpecialConditions(const xml::Node& block) {
  SpecialConditionsBlock b;
  const xml::Node number = Child(block, "НомерСтроки");
  b.lineNumberText = number.Text();
  b.lineNumber = fmt::StrToIntDef(b.lineNumberText, 0);

  const xml::Node features = Child(block, "ОсобенностиУчета");
  b.hasFeatures = bool(features);
  const xml::Node territorial = Child(features, "ТерриториальныеУсловия");
  const xml::Node special = Child(features, "ОсобыеУсловияТруда");
  const xml::Node calculated = Child(features, "ИсчисляемыйСтаж");
  const xml::Node leave = Child(features, "ДекретДети");
  const xml::Node service = Child(features, "ВыслугаЛет");
  // Can be false while hasFeatures is true, when the features element holds none of these five
  // children.
  b.hasFeatureChild = territorial || special || calculated || leave || service;

  const xml::Node territorialBasis = Child(territorial, "ОснованиеТУ");
  b.hasTerritorial = bool(territorial);
  b.hasTerritorialBasis = bool(territorialBasis);
  b.hasCoefficient = bool(Child(territorial, "Коэффициент"));
  b.territorial = Code(territorialBasis);

  const xml::Node specialBasis = Child(special, "ОснованиеОУТ");
  const xml::Node position = Child(special, "ПозицияСписка");
  b.hasSpecialConditions = bool(special);
  b.special = Code(specialBasis);
  b.specialListed = Listed(specialBasis);
  b.positionText = position.Text();
  b.listPosition = Code(position);

  b.calculated = Code(Child(calculated, "ОснованиеИС"));
  ReadHours(Child(calculated, "ВыработкаВчасах"), b.calcHours, b.calcMinutes);
  ReadCalendar(Child(calculated, "ВыработкаКалендарная"), b.calcYears, b.calcMonths, b.calcDays);

  b.leave = Code(leave);  // as ReadLeaveCode

  const xml::Node serviceBasis = Child(service, "ОснованиеВЛ");
  const xml::Node serviceHours = Child(service, "ВыработкаВчасах");
  b.service = Code(serviceBasis);
  b.serviceListed = Listed(serviceBasis);
  b.hasServiceHours = bool(serviceHours);
  b.serviceHoursText = Child(serviceHours, "Часы").Text();
  b.serviceMinutesText = Child(serviceHours, "Минуты").Text();
  ReadHours(serviceHours, b.serviceHours, b.serviceMinutes);
  ReadCalendar(Child(service, "ВыработкаКалендарная"), b.serviceYears, b.serviceMonths, b.serviceDays);
  const std::string share = Child(service, "ДоляСтавки").Text();
  // A share that is empty or amounts to zero leaves the field at its default.
  if (!share.empty() && ParseAmount(share) != 0) b.rateShare = share;
  return b;
}

// A special-conditions code takes precedence, and a service code matters for the groups only when
// that code is absent. "27-1" gives group27_1 alone, unless the leave code also sets leave.
TariffClass ClassifyForTariffs(const SpecialConditionsBlock& b) {
  TariffClass c;
  const bool specialGiven = b.special != "-1";
  const bool groupService = codes::In(b.service, codes::kGroup27_18_2Service);
  // Such a block stays in group27_18_2, yet is also marked as leave and sets breaksAllLgot.
  const bool leavePosition = b.special == "27-2" && b.listPosition == codes::kLeavePosition;
  c.group27_1 = b.special == "27-1";
  c.group27_18_2 = b.special != "27-1" && b.special != "28-СЕВ" && (specialGiven || groupService);
  c.leave = codes::In(b.leave, codes::kTariffLeave) || leavePosition;
  // Set for "28-СЕВ", for a block with neither a special code nor a service code of the group, and
  // for the leave position.
  c.breaksAllLgot = b.special == "28-СЕВ" || (!specialGiven && !groupService) || leavePosition;
  return c;
}

}  // namespace rovlak
