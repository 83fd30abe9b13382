// Title facts and rules, and the section-1 facts that the package check reconciles.
#include <string>

#include "calc/rsv2012/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace rovlak::calc::rsv2012 {
namespace {

constexpr Finding kTelephone{"РСВР1", "30", "30"};
constexpr Finding kWarning10{"РСВР1", "10", "10"};

MultiArrayPtr Facts(const Run& run) { return run.calc.ctx.PackageFacts->Items("РСВ"); }

// The fact takes the element's text when the element is present.
void CopyWhenPresent(const Run& run, std::string_view element, std::string_view key) {
  // An absent element leaves the fact as it was, it does not clear it.
  if (const xml::Node n = run.calc.Select(element)) Facts(run)->Items(key)->SetAsString(n.Text());
}

fmt::Amount Line(const Run& run, std::string_view line, std::string_view column) {
  return run.calc.Figure(line, column);
}

constexpr std::string_view kFactColumns[] = {"3", "4"};

}  // namespace

void TitleYearPeriodTelephone(Run& run) {
  CopyWhenPresent(run, "КалендарныйГод", "ГОД");
  CopyWhenPresent(run, "КодОтчетногоПериода", "КВАРТАЛ");
  if (!run.profile.telephoneRule) return;
  const xml::Node phone = run.calc.Select("Телефон");
  // The pattern looks for one character outside the set, so "(495) 123-45-67" passes and "+7 495"
  // files because of the plus. The leading hyphen stands for itself, not for a range.
  if (phone && regex::ExecRegExpr("[^-0-9() ]", phone.Text())) {
    run.calc.File(kTelephone,
                  "Элемент «Телефон»  должен состоять только  из арабских цифр, максимальная допустимая длинна 15 "
                  "знаков.Допускается указание знаков «правая круглая скобка», «левая круглая скобка» , «дефис» "
                  "(короткое тире, длинное тире не допускается)  и  «пробел».");
  }
}

void Section1Facts114And120(Run& run) {
  const MultiArrayPtr facts = Facts(run);
  const auto line114 = facts->Items("114");
  line114->SetAsAmount(Line(run, "114", "3") + Line(run, "114", "4"));
  for (std::string_view c : kFactColumns) line114->Items(c)->SetAsAmount(Line(run, "114", c));
  for (std::string_view c : kFactColumns) facts->Items("120")->Items(c)->SetAsAmount(Line(run, "120", c));
}

void TitleInsuredAndTermination(Run& run) {
  const MultiArrayPtr facts = Facts(run);
  // Zero goes in first, so a missing element counts as no insured persons and the headcount rule
  // can still file on it.
  facts->Items("КоличествоЗЛ")->SetAsFloat(0);
  if (const xml::Node n = run.calc.Select("ПрекращениеДеятельности"))
    facts->Items("ЛИКВИДАЦИЯ")->SetAsString(text::Trim(n.Text()));
  if (const xml::Node n = run.calc.Select("КоличествоЗЛ"))
    facts->Items("КоличествоЗЛ")->SetAsAmount(ReadAmount(n.Text()));
}

void Section1Balance(Run& run) {
  const MultiArrayPtr facts = Facts(run);
  const MultiArrayPtr opening = facts->Items("150_1");
  for (std::string_view c : kFactColumns) {
    fmt::Amount balance;
    if (facts->Items("120")->Items(c)->AsAmount().IsZero()) {
      balance = Line(run, "100", c) + (Line(run, "110", c) - Line(run, "114", c)) -
                (Line(run, "140", c) - Line(run, "144", c));
    }
    opening->Items(c)->SetAsAmount(balance);
  }
  // In the first quarter the last three months are the whole period.
  if (fmt::StrToIntDef(facts->Items("КВАРТАЛ")->AsString(), -1) == 3)
    for (std::string_view c : kFactColumns) opening->Items(c)->SetAsAmount(Line(run, "100", c));

  for (std::string_view c : kFactColumns) {
    const MultiArrayPtr paid = facts->Items("UPLATA")->Items(c);
    paid->SetAsAmount(Line(run, "144", c));
    const fmt::Amount start = opening->Items(c)->AsAmount();
    if (start.Sign() < 0) paid->SetAsAmount(paid->AsAmount() + start.Abs());
    const fmt::Amount end = Line(run, "150", c);
    if (end.Sign() < 0) paid->SetAsAmount(paid->AsAmount() - end.Abs());
  }
}

void TitleCorrectionAndIdentifiers(Run& run) {
  const MultiArrayPtr facts = Facts(run);
  facts->Items("КОРРЕКТИРОВКА")->SetAsInteger(0);
  if (const xml::Node n = run.calc.Select("НомерКорректировки"))
    facts->Items("КОРРЕКТИРОВКА")->SetAsInteger(fmt::StrToIntDef(n.Text(), 0));
  CopyWhenPresent(run, "РегистрационныйНомерЗЮК", "РЕГНОМЕР");
  CopyWhenPresent(run, "ИНН", "ИНН");
  if (run.profile.individualPayerRule) {
    const std::string inn = facts->Items("ИНН")->AsString();
    run.individualPayer = text::Length(inn) == 12 && !text::StartsWith(inn, "00");
  }
  CopyWhenPresent(run, "КПП", "КПП");
  const double average = static_cast<double>(ParseAmount(run.calc.Text("СреднесписочнаяЧисленность")));
  run.calc.ctx.ReportValues->Items("ТИТУЛ")->Items("СрСпЧисл")->SetAsFloat(average);

  if (run.profile.individualPayerRule) {
    fmt::Amount line110;
    for (std::string_view c : {"3", "4", "5", "6"}) line110 += Line(run, "110", c);
    if (average == 0 && line110.Sign() > 0) {
      run.calc.File(run.individualPayer ? kWarning10 : Error30("РСВР1"),
                    "Если хотя бы одна графа строки 110 больше нуля, то среднесписочная численность не может "
                    "равняться нулю");
    }
  }
  // The texts ask for more than zero: a negative count files as well.
  if (run.profile.headcountRules) {
    if (facts->Items("КоличествоЗЛ")->AsAmount().Sign() <= 0)
      run.calc.File(kWarning10, "Элемент «Количество застрахованных лиц» должен быть больше  нуля");
    if (average <= 0) run.calc.File(kWarning10, "Элемент «Среднесписочная численность» должен быть больше нуля");
  }
}

}  // namespace rovlak::calc::rsv2012
