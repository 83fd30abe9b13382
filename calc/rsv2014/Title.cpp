// Title facts and rules: the report's facts for the later steps, the pack checks and the package
// check, the subsection set of section 2.1 and line 334.
#include <cmath>
#include <string>

#include "calc/common/Numbers.h"
#include "calc/rsv2014/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2014 {
namespace {

constexpr Finding kError{"РСВР1", "ОШИБКА 30", "30"};
constexpr Finding kCaption30{"РСВР1", "30", "30"};
constexpr Finding kWarning20{"РСВР1", "20", "20"};

constexpr std::string_view kSection32 = "Раздел3_2_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов";

// The text as a whole number, 0 when it is none.
std::int32_t WholeNumber(std::string_view text) { return fmt::StrToIntDef(text, 0); }

// The first day of the period's last quarter; the zero date before 2014 and for a code that names
// no period (no date of filling precedes it).
double LastQuarterStart(std::int32_t year, std::int32_t period) {
  if (year < 2014) return 0;
  int month = 0;
  switch (period) {
    case 3: month = 1; break;
    case 6: month = 4; break;
    case 9: month = 7; break;
    case 0: month = 10; break;
    default: return 0;
  }
  double start = 0;
  return fmt::TryEncodeDate(year, month, 1, start) ? start : 0;
}

}  // namespace

void Title(Run& run) {
  const CalcContext& calc = run.calc;
  CheckContext& ctx = calc.ctx;
  // The facts of this report alone, whatever a calculation checked before it in the call left.
  ctx.PackageFacts->Remove("РСВ");
  const MultiArrayPtr facts = ctx.PackageFacts->Items("РСВ");
  auto copy = [&](std::string_view element, std::string_view key) -> xml::Node {
    const xml::Node n = calc.Select(element);
    if (n) facts->Items(key)->SetAsString(n.Text());
    return n;
  };

  copy("КалендарныйГод", "ГОД");
  copy("КодОтчетногоПериода", "КВАРТАЛ");
  // Facts are read without writing a key that the report left out.
  auto fact = [&](std::string_view key) { return AsString(facts->Lookup(key)); };
  const std::int32_t period = WholeNumber(fact("КВАРТАЛ"));
  facts->Items("КАЛЕНДАРНЫЙ_КВАРТАЛ")->SetAsInteger(period == 0 ? 4 : static_cast<std::int32_t>(std::lround(period / 3.0)));

  copy("ДатаЗаполнения", "ДатаЗаполнения");
  copy("РегистрационныйНомерЗЮК", "РЕГНОМЕР");
  copy("ИННсимвольный", "ИНН");
  copy("КПП", "КПП");
  if (const xml::Node n = calc.Select("КоличествоЗЛ")) facts->Items("КоличествоЗЛ")->SetAsAmount(WholeNumberOf(n.Text()));
  // The average headcount has decimals (half a person over the year, 12.5 in the month's mean).
  if (const xml::Node n = calc.Select("СреднесписочнаяЧисленность"))
    ctx.ReportValues->Items("ТИТУЛ")->Items("СрСпЧисл")->SetAsFloat(static_cast<double>(ParseAmount(n.Text())));
  if (const xml::Node n = calc.Select("НомерКорректировки")) {
    ctx.ReportValues->Items("НомерКорректировки")->SetAsInteger(WholeNumber(n.Text()));
    facts->Items("НомерКорректировки")->SetAsString(n.Text());
  }
  if (const xml::Node n = calc.Select("ТипКорректировки"))
    ctx.ReportValues->Items("Типкорректировки")->SetAsInteger(WholeNumber(n.Text()));
  facts->Items("ТАРИФЫ")->SetAsString("");

  if (run.profile.firstQuarterOnlyFrom2015 && fact("КВАРТАЛ") != "3" && calc.Year >= 2015)
    calc.File(kCaption30, "Начиная с полугодия 2015 года отчет должен представляться по формату 2015 года.");

  if (const xml::Node phone = calc.Select("Телефон")) {
    const std::string text = phone.Text();
    if (text.find_first_not_of("0123456789") != std::string::npos)
      calc.File(kCaption30,
                "Элемент «Телефон»  должен состоять только  из арабских цифр, максимальная допустимая длинна 14 "
                "знаков.");
  }

  const MultiArrayPtr personsFact = facts->Lookup("КоличествоЗЛ");
  const double persons = personsFact ? personsFact->AsFloat() : 0;
  if (persons == 0) calc.File(kWarning20, "Элемент «Количество застрахованных лиц» должен быть больше  нуля");
  if (calc.Value("ТИТУЛ", "СрСпЧисл") == 0 && persons > 0)
    calc.File(kWarning20,
              "Элемент «Среднесписочная численность» должен быть больше нуля если \"Количество застрахованных "
              "лиц\" больше 0");

  // The subsections 2.1 that the loop walks, and line 334 of section 3.2 (it may be negative).
  const xml::Node section2 = run.Section2();
  run.subsections = section2 ? section2.SelectNodes("Раздел_2_1") : xml::NodeList{};
  facts->Items("TARIFSCNT")->SetAsInteger(static_cast<std::int32_t>(run.subsections.size()));
  if (!run.section3.empty() && run.section3.front().SelectSingleNode(kSection32))
    ReadCalcRow(ctx, calc.Title, calc.FileName, "334", run.section3.front(),
                std::string(kSection32) + "/ФондОплатыТруда/РасчетСумм", true);

  auto integer = [&](std::string_view key) {
    const MultiArrayPtr n = ctx.ReportValues->Lookup(key);
    return n ? n->AsInteger() : 0;
  };
  const std::int32_t number = integer("НомерКорректировки");
  const std::int32_t type = integer("Типкорректировки");
  if ((number > 0 && type == 0) || (number == 0 && type != 0))
    calc.File(kError,
              "Элемент «Тип корректировки» или «Причина уточнения» (указывается код из одной цифры) и должен иметь "
              "одно из значений 1,2 или 3, если в элементе «Номер корректировки (уточнения)» указан код со значением "
              "больше 000");

  const double start = LastQuarterStart(calc.Year, period);
  const std::string filledText = fact("ДатаЗаполнения");
  double filled = 0;
  // A date that no calendar holds (31.02.2016) is wrong whatever the period: it is said to be none. An
  // absent date is judged only against a period start that the year and the period code give.
  if (!fmt::TryStrToDate(filledText, filled)) {
    if (!filledText.empty())
      calc.File(kCaption30, "Дата Заполнения (" + filledText + ") не является датой");
    else if (start > 0)
      calc.File(kCaption30, "Не указана Дата Заполнения");
  } else if (filled < start)
    calc.File(kCaption30, "Дата Заполнения (" + filledText + ") не должна быть раньше начала отчетного периода: " +
                              fmt::DateToStr(start));
}

}  // namespace rovlak::calc::rsv2014
