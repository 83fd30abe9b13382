/*
 * Checks the insurance-record periods of one person and leaves month flags in the context for
 * later readers. A short-lived checker walks the periods in document order, filing findings and
 * keeping a small record of each. It then goes over those records again, because the level of a
 * month depends on both neighbours of a period, and last compares the date of composition with the
 * final period. The context shares the flag array, so the reader functions answer for the latest
 * person checked. The year and quarter must already be in the pack-file record when the check
 * starts, since the limits of the reporting period come from there.
 */
#include "personal/InsurancePeriods.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/Registry.h"
#include "personal/CodeSets.h"
#include "personal/Elements.h"
#include "personal/PeriodFindings.h"
#include "personal/ReportingPeriod.h"
#include "personal/SpecialConditions.h"
#include "personal/Stores.h"
#include "platform/format/format.h"

namespace rovlak {

// The two-argument overload ends here with docNo as the column, so a finding points at its
// document through that number.
void PeriodFindings::File(std::string_view level, std::int32_t column, std::string_view text) const {
  AddError(ctx, 0, column, title, fileName, "СЗВ", level, text, "", level);
}

namespace {

// Keys of ctx.InsurancePeriodFlags. Under the flag and level keys lies one integer per month
// number; kAllLgot holds a single integer for the whole person.
constexpr std::string_view kFlag27_1 = "27-1";
constexpr std::string_view kFlag27_18_2 = "27-18-2";
constexpr std::string_view kLevel27_1 = "КОДОШИБКИ27-1";
constexpr std::string_view kLevel27_18 = "КОДОШИБКИ27-18";
constexpr std::string_view kAllLgot = "allLgot";

// The working record of one period, read only by this check.
struct PeriodRecord {
  double start = 0;
  double end = 0;
  std::string leave = "-1";  // the period leave code
  bool group27_1 = false;
  bool group27_18_2 = false;
  // True once one block of the period counts as leave, even beside blocks that qualify; SecondPass
  // then gives the period no level 30.
  bool leaveIndicator = false;
  bool gapBelow = false;  // a gap follows this period
  bool gapAbove = false;  // a gap precedes this period
};

// Neighbours of the first and the last period read as empty records.
const PeriodRecord& At(const std::vector<PeriodRecord>& records, std::ptrdiff_t i) {
  // Static because the function returns a reference. Its false flags make a missing neighbour
  // count as no leave period, so SecondPass needs no special case at either end.
  static const PeriodRecord kEmpty;
  return i < 0 || i >= static_cast<std::ptrdiff_t>(records.size()) ? kEmpty : records[static_cast<std::size_t>(i)];
}

int Month(double date) {
  int y = 0, m = 0, d = 0;
  fmt::DecodeDate(date, y, m, d);
  return m;
}

double ReadDate(const xml::Node& n) {
  double v = 0;
  // 0 stands for a date that could not be read; CheckPeriod tests the previous period's dates for
  // it before comparing.
  return fmt::TryStrToDate(n.Text(), v) ? v : 0;
}

bool IsAgreement(std::string_view leave) { return codes::In(leave, codes::kAgreement); }

// Year and quarter code of the pack: the corrected period when there is one.
struct PackPeriod {
  std::int32_t year = 0;
  std::int32_t code = 0;
};

// The corrected year decides: when it is absent or unreadable it reads 0 and the pack's own period
// is used. The quarter is not tested, because 0 is a valid code: corrected year 2012 with quarter
// 0 gives {2012, 0}, the whole of 2012 in ReportingPeriodBounds.
PackPeriod ReadPackPeriod(const CheckContext& ctx, std::string_view FileName) {
  const PackFileRecord record = PackFileRecord::Find(ctx, FileName);
  auto field = [&](PackField f) { return fmt::StrToIntDef(record.Text(f), 0); };
  const std::int32_t correctedYear = field(PackField::CorYear);
  if (correctedYear != 0) return {correctedYear, field(PackField::CorQuarter)};
  return {field(PackField::Year), field(PackField::Quarter)};
}

// Serves one person and one Run: the records, the previous dates and the flag array start empty
// and are never reset. The file name and form kind are kept as views, so the caller's strings must
// outlive the object.
class PeriodsCheck {
 public:
  PeriodsCheck(CheckContext& ctx, std::string_view title, std::string_view fileName, std::int32_t docNo,
               std::string_view formKind)
      : ctx_(ctx), flags_(NewMultiArray()), title_(title), formKind_(formKind), out_{ctx, fileName, docNo, {}} {}

  void Run(const xml::Node& person) {
    // A month no period covers is not written: it reads 0 like every entry that was never set.
    ctx_.InsurancePeriodFlags = flags_;
    // Set before the early return, so a person without periods reads as not all qualifying.
    flags_->Items(kAllLgot)->SetAsInteger(0);
    const xml::NodeList periods = ChildrenNamed(person, "СтажевыйПериод");
    if (periods.empty()) return;
    // From here the value is only ever lowered: a period without blocks or a block that breaks the
    // condition sets 0, and no later period raises it again.
    flags_->Items(kAllLgot)->SetAsInteger(1);
    pack_ = ReadPackPeriod(ctx_, out_.fileName);
    bounds_ = ReportingPeriodBounds(pack_.year, pack_.code);
    records_.reserve(periods.size());
    for (const xml::Node& period : periods) CheckPeriod(period);
    // Needs the records of all periods: a gap after a period and the leave mark of its successor
    // are known only once that successor has been read.
    SecondPass();
    CheckAsOfDate(person);
  }

 private:
  // Both ends are included. When from is greater than to, the loop writes nothing, and values
  // already there are overwritten, which SecondPass relies on to turn 30 into 10.
  void SetMonths(std::string_view key, int from, int to, std::int32_t value) {
    const MultiArrayPtr node = flags_->Items(key);
    for (int m = from; m <= to; ++m) node->Items(m)->SetAsInteger(value);
  }

  void CheckPeriod(const xml::Node& period) {
    // Taken before the record is added, so it is this period's zero-based place. The third period
    // has i = 2 and must carry row number 3; an unreadable number reads 0 and never matches.
    const std::int32_t i = static_cast<std::int32_t>(records_.size());
    const xml::Node number = Child(period, "НомерСтроки");
    out_.title = title_ + ", стажевой период № " + number.Text();
    std::vector<SpecialConditionsBlock> blocks;
    for (const xml::Node& b : ChildrenNamed(period, "ЛьготныйСтаж")) blocks.push_back(ReadSpecialConditions(b));

    if (fmt::StrToIntDef(number.Text(), 0) != i + 1)
      out_.File("30", "В номерах строк стажевого периода не должно быть пропусков, номер данной строки должен быть равен: " +
                          std::to_string(i + 1));
    if (formKind_ == "СЗВ-6-2" && !blocks.empty())
      out_.File("30", "При указании типа формы СЗВ-6-2 наличие блока \"ЛьготныйСтаж\" не допускается");

    PeriodRecord& rec = records_.emplace_back();
    rec.start = ReadDate(Child(period, "ДатаНачалаПериода"));
    rec.end = ReadDate(Child(period, "ДатаКонцаПериода"));
    // Only a period with one block has a leave code of its own.
    if (blocks.size() == 1) rec.leave = blocks[0].leave;

    // Code 3 of 2015 is January to March, the last period in which the code is still accepted;
    // 2015 with code 6, 9 or 0 and every later year get the finding.
    if (rec.leave == "АДМИНИСТР" && (pack_.year >= 2016 || (pack_.year == 2015 && pack_.code != 3)))
      out_.File("30", "Код АДМИНИСТР отменён с 01.04.2015");
    const PeriodRecord& previous = At(records_, i - 1);
    // Comparing with the direct predecessor is enough: the first agreement period after another
    // kind is reported, and further ones directly behind it are not reported again.
    if (i > 0 && IsAgreement(rec.leave) && !IsAgreement(previous.leave))
      out_.File("30",
                "Все блоки Стажевый период со значением «ДОГОВОР», «НЕОПЛДОГ», «НЕОПЛАВТ» элемента Декрет-Дети блока "
                "Особенности учета (без оценки) блока Льготный стаж должны быть расположены до первого блока Стажевый "
                "период без значений «ДОГОВОР», «НЕОПЛДОГ», «НЕОПЛАВТ» элемента Декрет-Дети блока Особенности учета "
                "(без оценки) блока Льготный стаж");
    // A period whose dates did not read is compared with no neighbour.
    if (previousStart_ != 0 && previousEnd_ != 0) {
      if (rec.start <= previousEnd_)
        out_.File(IsAgreement(rec.leave) || IsAgreement(previous.leave) ? "10" : "30",
                  "Дата начала периода блока должна быть больше чем дата конца периода предыдущего блока");
      // Dates count in days. A period ending 31 March and the next starting 1 April differ by 1
      // and adjoin; a start on 2 April differs by 2 and is a gap. Both records are marked, so
      // SecondPass can ask from either side.
      if (rec.start >= previousEnd_ && rec.start - previousEnd_ >= 2) {
        out_.File("10", "Дата начала периода блока больше даты конца периода предыдущего периода больше чем на 1 день");
        records_[static_cast<std::size_t>(i) - 1].gapBelow = true;
        rec.gapAbove = true;
      }
    }
    previousStart_ = rec.start;
    previousEnd_ = rec.end;
    if (rec.start > rec.end) out_.File("30", "Дата начала периода не должна быть позже даты конца периода");
    const int startMonth = Month(rec.start);
    const int endMonth = Month(rec.end);

    const xml::Node declared = Child(period, "КоличествоЛьготныхСоставляющих");
    const std::int32_t declaredCount = fmt::StrToIntDef(declared.Text(), 0);
    // The three tests overlap on purpose of coverage: a declared count of 2 without blocks files
    // this finding and the count mismatch below, while a declared 0 without blocks files nothing.
    if (declared && blocks.empty() && declaredCount != 0)
      out_.File("30", "Если присутствует блок \"КоличествоЛьготныхСоставляющих\" должен присутствовать и блок \"ЛьготныйСтаж\"");
    if (!declared && !blocks.empty())
      out_.File("30", "Если присутствует блок \"ЛьготныйСтаж\" должен присутствовать и блок \"КоличествоЛьготныхСоставляющих\"");
    if (declared && declaredCount != static_cast<std::int32_t>(blocks.size()))
      out_.File("30", "Количество блоков \"ЛьготныйСтаж\" должно быть равно значению в блоке \"КоличествоЛьготныхСоставляющих\"");

    // Agreement periods may lie outside the reporting period, and a year and code with no known
    // bounds switch the range tests off.
    if (bounds_ && !IsAgreement(rec.leave)) {
      auto range = [&] {
        return "текущий отчетный период с " + fmt::DateToStr(bounds_->first) + " по " + fmt::DateToStr(bounds_->last);
      };
      if (rec.start < bounds_->first)
        out_.File("30", "Дата начала периода выходит за пределы указанного отчетного периода: " + range() +
                            "; Указана дата начала периода: " + fmt::DateToStr(rec.start));
      if (rec.end > bounds_->last)
        out_.File("30", "Дата конца периода выходит за пределы указанного отчетного периода: " + range() +
                            "; Указана дата конца периода: " + fmt::DateToStr(rec.end));
    }

    if (blocks.empty()) flags_->Items(kAllLgot)->SetAsInteger(0);
    for (std::size_t j = 0; j < blocks.size(); ++j) {
      const SpecialConditionsBlock& b = blocks[j];
      // The span holds only the blocks before this one, so the first block is checked against an
      // empty list and a pair of blocks is met once.
      CheckSpecialConditionsCodes(out_, b, std::span<const SpecialConditionsBlock>(blocks.data(), j));
      const TariffClass c = ClassifyForTariffs(b);
      // One block is enough to put the whole period in a group, and a period can be in both. The
      // month flags are set even if another block is leave; only the levels depend on that.
      if (c.group27_18_2) {
        rec.group27_18_2 = true;
        SetMonths(kFlag27_18_2, startMonth, endMonth, 1);
      }
      if (c.group27_1) {
        rec.group27_1 = true;
        SetMonths(kFlag27_1, startMonth, endMonth, 1);
      }
      if (c.leave) rec.leaveIndicator = true;
      if (c.breaksAllLgot) flags_->Items(kAllLgot)->SetAsInteger(0);
      CheckSpecialConditionsCombinations(out_, b);
    }
    lastTitle_ = out_.title;
  }

  // Levels of a missing additional-tariff payment: 30 for the months of a qualifying period, 10 for
  // the month where it meets a leave period without a gap.
  void SecondPass() {
    // Example: a qualifying period from 1 January to 15 February is followed without a gap by
    // leave from 16 February to 31 March. January and February first get 30, then February drops
    // to 10, and March has no level.
    for (std::size_t k = 0; k < records_.size(); ++k) {
      const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(k);
      const PeriodRecord& rec = records_[k];
      const int startMonth = Month(rec.start);
      const int endMonth = Month(rec.end);
      if (rec.group27_18_2 && !rec.leaveIndicator) {
        SetMonths(kFlag27_18_2, startMonth, endMonth, 1);
        SetMonths(kLevel27_18, startMonth, endMonth, 30);
      }
      if (rec.group27_1 && !rec.leaveIndicator) {
        SetMonths(kFlag27_1, startMonth, endMonth, 1);
        SetMonths(kLevel27_1, startMonth, endMonth, 30);
      }
      // Only qualifying periods look at their neighbours. One that also contains a leave block
      // skipped the level 30 above but still gets 10 at an edge that touches leave.
      if (!rec.group27_1 && !rec.group27_18_2) continue;
      // Must follow the level 30 writes of this period, which would otherwise cover the 10.
      // Periods are handled in order, so a later qualifying period in the same month can put 30
      // back.
      if (At(records_, i - 1).leaveIndicator && !rec.gapAbove) {
        SetMonths(kLevel27_1, startMonth, startMonth, 10);
        SetMonths(kLevel27_18, startMonth, startMonth, 10);
      }
      if (At(records_, i + 1).leaveIndicator && !rec.gapBelow) {
        SetMonths(kLevel27_1, endMonth, endMonth, 10);
        SetMonths(kLevel27_18, endMonth, endMonth, 10);
      }
    }
  }

  void CheckAsOfDate(const xml::Node& person) {
    out_.title = lastTitle_;
    const xml::Node asOf = Child(person, "ДатаСоставленияНа");
    if (!asOf) {
      if (formKind_ == "СПВ-1" || formKind_ == "СПВ-2")
        out_.File("30", "В формах СПВ-1 и СПВ-2 ДатаСоставленияНа должна быть заполнена");
      return;
    }
    const double date = ReadDate(asOf);
    const std::string text = asOf.Text();
    if (bounds_ && (date < bounds_->first || date > bounds_->last))
      out_.File("30", "В формах СПВ-1 и СПВ-2 ДатаСоставленияНа должна быть в пределах отчетного периода, ДатаСоставленияНа:" +
                          text + ". Указан отчетный период C " + fmt::DateToStr(bounds_->first) + " по " +
                          fmt::DateToStr(bounds_->last));
    // Run returns early for a person without periods, so there is a last record here. The date
    // must be strictly earlier: one equal to the end of the last period is reported too.
    const double lastEnd = records_.back().end;
    if (date >= lastEnd)
      out_.File("30",
                "В формах СПВ-1 и СПВ-2 ДатаСоставленияНа должна быть меньше даты конца последнего стажевого периода, "
                "ДатаСоставленияНа:" +
                    text + ". Последний стажевый период: " + fmt::DateToStr(lastEnd));
  }

  CheckContext& ctx_;
  // The same array as ctx.InsurancePeriodFlags once Run has started, so every write is visible to
  // the readers and outlives this object.
  MultiArrayPtr flags_;
  std::string title_;
  std::string_view formKind_;
  PeriodFindings out_;
  std::string lastTitle_;
  PackPeriod pack_;
  std::optional<PeriodBounds> bounds_;
  std::vector<PeriodRecord> records_;
  // 0 means there is nothing to compare with, which also covers the first period.
  double previousStart_ = 0;
  double previousEnd_ = 0;
};

std::int32_t ReadFlag(const CheckContext& ctx, std::string_view key, std::int32_t month) {
  // Each step uses Lookup and stops at a null pointer, so a context without flags, an unknown key
  // and an unset month all read 0.
  const MultiArrayPtr group = ctx.InsurancePeriodFlags ? ctx.InsurancePeriodFlags->Lookup(key) : MultiArrayPtr();
  const MultiArrayPtr value = group ? group->Lookup(month) : MultiArrayPtr();
  return value ? value->AsInteger() : 0;
}

}  // namespace

void CheckInsurancePeriods(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           const xml::Node& Person, std::int32_t DocNo, std::string_view FormKind) {
  PeriodsCheck(ctx, Title, FileName, DocNo, FormKind).Run(Person);
}

std::int32_t PeriodMonthFlag(const CheckContext& ctx, TariffGroup group, std::int32_t month) {
  return ReadFlag(ctx, group == TariffGroup::G27_1 ? kFlag27_1 : kFlag27_18_2, month);
}

std::int32_t PeriodMonthLevel(const CheckContext& ctx, TariffGroup group, std::int32_t month) {
  return ReadFlag(ctx, group == TariffGroup::G27_1 ? kLevel27_1 : kLevel27_18, month);
}

std::string MissingPaymentLevel(const CheckContext& ctx, TariffGroup group, std::int32_t month) {
  const std::int32_t level = PeriodMonthLevel(ctx, group, month);
  return level == 0 ? std::string() : std::to_string(level);
}

std::int32_t PeriodsAllQualify(const CheckContext& ctx) {
  const MultiArrayPtr v = ctx.InsurancePeriodFlags ? ctx.InsurancePeriodFlags->Lookup(kAllLgot) : MultiArrayPtr();
  return v ? v->AsInteger() : 0;
}

}  // namespace rovlak
