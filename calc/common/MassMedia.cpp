/*
 * Reads the activity rows of a subsection and files the findings on their shares and their total
 * row. A caller turns each row into an ActivityRow, feeds code and share to LargestShare::Add, and
 * calls Check after the last row, since the sums are complete only then. The remaining functions
 * deal with the total row: zero beside filled rows, present without rows, or repeated.
 */
#include "calc/common/MassMedia.h"

#include "calc/common/Unchecked.h"
#include "engine/core/Helpers.h"

namespace rovlak::calc {
namespace {

bool FirstGroup(std::string_view code) { return code == "92.20" || code == "92.40"; }
bool SecondGroup(std::string_view code) { return code == "22.12" || code == "22.13"; }

}  // namespace

ActivityRow ReadActivityRow(const xml::Node& row, std::string_view shareElement, double total) {
  ActivityRow r;
  // hasShare lets a rule tell a missing element from a share written as 0; hasIncome below does
  // the same for the income.
  if (const xml::Node share = row.SelectSingleNode(shareElement)) {
    r.hasShare = true;
    r.share = ReadAmount(share.Text());
  }
  if (const xml::Node income = row.SelectSingleNode("ДоходыПоВидуЭД")) {
    r.hasIncome = true;
    r.income = ReadAmount(income.Text());
    // An income of 250 in a total of 1000 gives 25. The division is done in extended precision and
    // narrowed once, at the end.
    r.computed = static_cast<double>(r.income.ToLongDouble() / total * 100);
  }
  r.code = row.SelectSingleNode("КодПоОКВЭД").Text();
  return r;
}

// The codes of a group are added up, while other activities compete singly: 92.20 with 20 and
// 92.40 with 15 make 35 and beat another activity with 30. Codes are compared whole, so "92.20.1"
// counts as another activity.
void LargestShare::Add(std::string_view code, const fmt::Amount& share) {
  if (FirstGroup(code)) {
    first_ += share;
  } else if (SecondGroup(code)) {
    second_ += share;
  } else if (share > largestOther_) {
    largestOther_ = share;
  }
}

void LargestShare::Check(const CalcContext& calc, std::string_view subsection) const {
  // One group above the largest other share is enough to pass. A tie is not: another activity with
  // 40 against groups of 40 and 20 files the finding.
  if (largestOther_ >= first_ && largestOther_ >= second_)
    FileFinding(calc.ctx, calc.Title + " Раздел " + std::string(subsection), calc.FileName,
                Finding{"РСВР3", "30", "30", 0, 4},
                "Доля дохода приходящаяся на ОКВЭДы 92.20 + 92.40, или 22.12 + 22.13 должна быть наибольшей  ");
}

void FileZeroActivityTotal(const CalcContext& calc, std::string_view subsection, std::int32_t column) {
  calc.File(Error30("РСВР3", 0, column), "Значение \"Итого по всем видам деятельности\" раздела " +
                                             std::string(subsection) +
                                             " не может равнятся нулю, если заполнена хотя бы одна строка в данном "
                                             "разделе ");
}

namespace {
// Shared by the two functions below, so that both look at the same total element.
constexpr std::string_view kTotal = "ИтогоПоВсемВидамДеятельности";
}  // namespace

void FileTotalWithoutActivities(const CalcContext& calc, std::string_view subsection, const xml::NodeList& blocks) {
  if (AnyTotalHoldsFigures(blocks, kTotal))
    calc.File(Unchecked("РСВР3"), "Строка «Итого по всем видам деятельности» подраздела " + std::string(subsection) +
                                      " не проверена: в подразделе не указан ни один вид деятельности");
}

void FileUnreadActivityTotals(const CalcContext& calc, std::string_view subsection, const xml::NodeList& blocks) {
  FileUnreadTotals(calc, Unchecked("РСВР3"), blocks, kTotal, TotalRead::FirstFound,
                   "Строка «Итого по всем видам деятельности» подраздела " + std::string(subsection) +
                       " не проверена: проверяется только первая такая строка подраздела");
}

}  // namespace rovlak::calc
