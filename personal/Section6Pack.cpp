// The section-6 pack check: the pack header, the head of every person document and the passes over
// its subsections.
#include <string>
#include <tuple>

#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "engine/core/Registry.h"
#include "personal/Elements.h"
#include "personal/PackChecks.h"
#include "personal/Section6.h"
#include "personal/Stores.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

// Text that is no whole number, the empty text included, reads 0 and so looks the same as code
// "0". Callers that must tell them apart test for empty first.
std::int32_t IntOf(std::string_view text) { return fmt::StrToIntDef(text, 0); }

std::string TextOfChild(const xml::Node& n, std::string_view name) { return Child(n, name).Text(); }

// The hooks that RunPackFrame is given for a section-6 pack. Header has to run before Record,
// because the month window, the calendar, the rate year and the store nodes it sets are read by
// the passes over each person.
class Section6Rules : public PackRules {
 public:
  void Start(PackState& s) override;
  void Header(PackState& s) override;
  void Record(PackState& s) override;
  void End(PackState& s) override;

 private:
  void PersonHead(PackState& s);
  // One state for the whole pack: numbering and line values carry from person to person in it, so
  // whatever belongs to one person must be set anew in Record or in a pass.
  Section6Work w_;
};

// The summary names every section-6 pack of the call. The check's start is the call's, not the
// pack's.
void Section6Rules::Start(PackState& s) {
  AppendFileName(s.ctx, s.FileName, ", ");
}

// Checks the title data of the pack and prepares what the person passes need. The raw inventory
// node serves for elements looked up by name, the parsed header for years and quarters.
void Section6Rules::Header(PackState& s) {
  const xml::Node& h = s.inventory;
  const PackHeader& ph = s.header;
  auto file = [&](const std::string& text) { AddPackError(s, 0, 0, "", text, "30"); };

  if (const xml::Node type = Child(h, "ТипСведений")) w_.headerType = type.Text();
  if (w_.headerType == "ИСХОДНАЯ") {
    // Only presence is tested here; End compares the amounts, and skips an element that is absent.
    if (!Child(h, "СтраховыхВзносовОПС"))
      file("Для типа сведений \"ИСХОДНАЯ\" элемент <СтраховыхВзносовОПС> должен быть указан.");
    if (!Child(h, "БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную"))
      file("Для типа сведений \"ИСХОДНАЯ\" элемент <БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную> должен "
           "быть указан.");
  }
  std::tie(w_.firstMonth, w_.lastMonth) = MonthWindow(ph);
  // The corrected quarter outranks the reporting one: quarter 9 with corrected quarter 3 is a
  // first quarter, quarter 3 with corrected quarter 9 is not. CheckGroup then demands equality
  // instead of an upper bound.
  w_.firstQuarter = (ph.corQuarter.empty() && IntOf(ph.quarter) == 3) || IntOf(ph.corQuarter) == 3;
  // A correction of an earlier year is computed at the rates of that year, not of the year in
  // which it is handed in.
  w_.rateYear = ph.corYear.empty() ? ph.year : ph.corYear;

  // As 12 the year code compares correctly with 3, 6 and 9, and it also scales the tolerance built
  // up in the 6.4 walk.
  w_.endMonth = ph.quarter == "0" ? "12" : ph.quarter;
  w_.corEndMonth = ph.corQuarter == "0" ? "12" : ph.corQuarter;
  if (!w_.corEndMonth.empty() && !ph.corYear.empty()) {
    const std::int32_t corYear = IntOf(ph.corYear), year = IntOf(ph.year);
    // The same period is refused too. Corrected 2014 with code 0 against 2014 with code 9 files,
    // since 12 >= 9; corrected 2013 with code 0 against 2014 with code 3 passes on the year alone.
    if (corYear > year || (corYear == year && IntOf(w_.corEndMonth) >= IntOf(w_.endMonth)))
      file("КорректируемыйОтчетныйПериод должен быть раньше, чем ОтчетныйПериод");
  }
  // Codes and years of any length compare as written; one that is no whole number reads 0.
  if (WholeNumberOf(CalculationQuarter(s.ctx)->AsString()) != WholeNumberOf(ph.quarter) ||
      WholeNumberOf(CalculationYear(s.ctx)->AsString()) != WholeNumberOf(ph.year))
    file("Элементы «Отчетный период» и «Календарный год» на титульном листе должны равняться элементам «Отчетный "
         "период» и «Календарный год» по всем разделам 6");
  w_.headerRegNum = TextOf(h, "СоставительПачки/РегистрационныйНомер");
  const std::string count = TextOf(h, "СоставДокументов/НаличиеДокументов/Количество");
  // A count that is no number reads 0 and so agrees only with a pack without records.
  if (IntOf(count) != static_cast<std::int32_t>(s.records.size()))
    file("Неправильно указано кол-во документов в реестре, указано:" + count +
         ", фактически присутствует:" + std::to_string(s.records.size()));

  // The calendar of the call, read once for the day walks of the pack.
  for (int i = 0; i < s.ctx.HolidayCalendar->Count(); ++i) {
    double day = 0;
    // A key that is no date is skipped, so the calendar holds real days only.
    if (!fmt::TryStrToDate(s.ctx.HolidayCalendar->KeyAt(i).ToString(), day)) continue;
    // A listed day without the flag, or with a value other than 1, is stored as not working. The
    // cast below keeps the whole day number as the key.
    const MultiArrayPtr flag = s.ctx.HolidayCalendar->ItemAt(i)->Lookup("IS_WORK");
    w_.calendar[static_cast<std::int32_t>(day)] = flag && flag->AsInteger() == 1;
  }

  Section6Store totals(s.ctx);
  // Both sums are only added to while the persons are read, so they must start at zero for End to
  // compare this pack's amounts alone.
  totals.FileContributions(s.FileName)->SetAsAmount(fmt::Amount());
  totals.FileBase(s.FileName)->SetAsAmount(fmt::Amount());
  w_.fileBase = totals.FileBase(s.FileName);
  w_.fileColumn5 = totals.FileColumn5(s.FileName);
  // Zero switches off the gap test for the first person, who may therefore carry any number.
  w_.previousNumber = 0;
}

// Handles one person. The head comes first because it sets value65, which the 6.4 walk compares
// with its own result; 6.6, 6.4, 6.7 and 6.8 follow in this order, and later passes read the sums
// left by earlier ones.
void Section6Rules::Record(PackState& s) {
  w_.parts = ReadPersonParts(s.record);
  const PersonParts& p = w_.parts;
  w_.personType = p.type.Text();
  w_.docNumber = IntOf(p.number.Text());
  w_.surname = text::Trim(TextOfChild(p.name, "Фамилия"));
  w_.name = text::Trim(TextOfChild(p.name, "Имя"));
  w_.regPrefix = text::Copy(p.regNum.Text(), 1, 3);
  // Trimmed because the number is a key in the store, and so that one made of blanks counts as
  // empty in PersonHead.
  w_.number = text::Trim(p.insurance.Text());
  w_.patronymic = text::Trim(TextOfChild(p.name, "Отчество"));
  PersonHead(s);
  // The 6.4 walk only adds to payments64 and does not clear it, so without this the amounts of the
  // person before would stay in.
  w_.payments64 = w_.corrections66 = fmt::Amount();
  CheckCorrections66(s, w_);
  CheckPayments64(s, w_);
  CheckTariffs67(s, w_);
  CheckRecord68(s, w_);
}

// The header's two sums against what the person documents hold, also for a pack without any.
void Section6Rules::End(PackState& s) {
  Section6Store totals(s.ctx);
  const struct {
    const char* element;
    MultiArrayPtr sum;
    long double tolerance;
  } sums[] = {{"СтраховыхВзносовОПС", totals.FileContributions(s.FileName), 0.0005L},
              {"БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную", totals.FileBase(s.FileName), 0.001L}};
  for (const auto& t : sums) {
    const xml::Node declared = Child(s.inventory, t.element);
    // An element the header lacks has nothing to compare; for an initial pack Header has already
    // filed its absence.
    if (!declared) continue;
    const fmt::Amount sum = t.sum->AsAmount();
    // The bound itself files: a difference of exactly the tolerance is not within it.
    if (CompareDistance(sum, ReadAmount(declared.Text()), t.tolerance) >= 0)
      AddPackError(s, 0, 0, "",
                   std::string("Сумма в блоке \"") + t.element +
                       "\" указанная в заголовке не совпадает с суммой строк в файле, указано в заголовке: " +
                       declared.Text() + ", Сумма по строкам: " + fmt::FloatToStr(sum),
                   "30");
  }
}

// The rules on the person document's own head, before its subsections.
void Section6Rules::PersonHead(PackState& s) {
  auto file = [&](const char* level, const std::string& text) { AddPackError(s, 0, 0, s.recordTitle, text, level); };
  Section6Store totals(s.ctx);

  // Registration numbers of the kind 091 and 092 may lack insurance numbers in the nine months of 2014.
  const bool mayLackNumber =
      (w_.regPrefix == "091" || w_.regPrefix == "092") && s.header.year == "2014" && s.header.quarter == "9";
  // The same omission is filed at level 10 where the number may be lacking and at level 30
  // elsewhere.
  if (w_.number.empty())
    file(mayLackNumber ? "10" : "30",
         mayLackNumber ? "Не заполнен элемент Страховой номер" : "Элемент Страховой номер должен быть заполнен");
  if (BelowLowestInsuranceNumber(w_.number))
    file(mayLackNumber ? "10" : "30", "Страховой номер не может быть меньше чем 001-001-001 ");

  if (w_.Initial()) {
    // The stored surname marks a number as seen, so it must be read before it is overwritten
    // below. Empty and all-zero numbers are exempt, as several persons may share them.
    const MultiArrayPtr surname = totals.InitialSurname(w_.number);
    if (!surname->AsString().empty() && !w_.number.empty() && w_.number != "000-000-000 00" &&
        w_.number != "000-000-000-00")
      file("30", "Блоки должны быть уникальны по значению элемента Страховой номер");
    surname->SetAsString(w_.surname);
    const MultiArrayPtr initial = InitialSection6Count(s.ctx);
    initial->SetAsInteger(initial->AsInteger() + 1);
  }
  // Records the person under number and corrected period, the same three values by which
  // CheckCorrections66 asks whether a correction exists.
  if (w_.Corrective())
    totals.IndexCorrection(w_.number, s.header.corYear, s.header.corQuarter, w_.surname, s.FileName);

  // After number 4, number 5 passes and 6 files, since 6 >= 4 + 2, with 5 named as the expected
  // one.
  if (w_.previousNumber > 0 && w_.docNumber >= w_.previousNumber + 2)
    file("30", "Пропуски номеров в теге <НомерВпачке> не допускаются, ожидался номер:" +
                   std::to_string(w_.previousNumber + 1) + ", текущий:" + std::to_string(w_.docNumber));
  w_.previousNumber = w_.docNumber;

  if (w_.Corrective()) {
    const xml::Node corrected = w_.parts.regNumCorrected;
    const xml::Node own = w_.parts.regNum;
    // A missing element gets the milder level 20, an equal one level 30. Without the person's own
    // registration number there is nothing to compare.
    if (!corrected)
      file("20",
           "При указании типа сведений \"КОРРЕКТИРУЮЩАЯ\" или \"ОТМЕНЯЮЩАЯ\" возможно должен быть заполнен блок "
           "\"РегистрационныйНомерКорректируемогоПериода\"");
    else if (own && corrected.Text() == own.Text())
      file("30",
           "При указании типа сведений \"КОРРЕКТИРУЮЩАЯ\" или \"ОТМЕНЯЮЩАЯ\" значение блока "
           "\"РегистрационныйНомерКорректируемогоПериода\" должен отличаться от значения блока \"РегистрационныйНомер\" ");
  }

  // Zeroed first so that a person without the element does not inherit the amount of the one
  // before.
  w_.value65 = fmt::Amount();
  if (const xml::Node value = w_.parts.value65) {
    w_.value65 = ReadAmount(value.Text());
    // The 6.5 sum takes initial persons only, while the file sum below takes any type, because End
    // sets it against the header of the whole pack.
    if (w_.Initial()) {
      const MultiArrayPtr sum = totals.Contributions65();
      sum->SetAsAmount(sum->AsAmount() + w_.value65);
    }
    const MultiArrayPtr fileSum = totals.FileContributions(s.FileName);
    fileSum->SetAsAmount(fileSum->AsAmount() + w_.value65);
  }
}

}  // namespace

// Repeated blocks go to their lists in document order, which the walks rely on for their tests of
// numbering and of total and month blocks. A name not listed here is passed over.
PersonParts ReadPersonParts(const xml::Node& person) {
  PersonParts p;
  for (xml::Node c = person.FirstChild(); c; c = c.NextSibling()) {
    // A prefixed name is none of those below.
    if (c.Kind() != xml::NodeKind::Element || !c.Prefix().empty()) continue;
    const std::string_view name = c.LocalName();
    if (name == "СведенияОсуммеВыплатИвознагражденийВпользуЗЛ") p.payments.push_back(c);
    else if (name == "СведенияОкорректировках") p.corrections.push_back(c);
    else if (name == "СведенияОсуммеВыплатИвознагражденийПоДопТарифу") p.tariffs.push_back(c);
    else if (name == "СтажевыйПериод") p.periods.push_back(c);
    else {
      // Each single element by its first occurrence.
      xml::Node* slot = name == "ТипСведений"                                  ? &p.type
                        : name == "НомерВпачке"                                ? &p.number
                        : name == "СтраховойНомер"                             ? &p.insurance
                        : name == "ФИО"                                        ? &p.name
                        : name == "РегистрационныйНомер"                       ? &p.regNum
                        : name == "РегистрационныйНомерКорректируемогоПериода" ? &p.regNumCorrected
                        : name == "ОтчетныйПериод"                             ? &p.period
                        : name == "КорректируемыйОтчетныйПериод"               ? &p.correctedPeriod
                        : name == "СуммаВзносовНаОПС"                          ? &p.value65
                        : name == "ДатаЗаполнения"                             ? &p.filled
                                                                               : nullptr;
      if (slot && !*slot) *slot = c;
    }
  }
  return p;
}

// The corrected period counts only when both its year and its quarter are given. Code 9 gives
// months 7 to 9, code 3 gives 1 to 3, and 0 or an unreadable code gives 10 to 12.
std::pair<std::int32_t, std::int32_t> MonthWindow(const PackHeader& h) {
  const std::int32_t code = IntOf(!h.corYear.empty() && !h.corQuarter.empty() ? h.corQuarter : h.quarter);
  return code == 0 ? std::pair{10, 12} : std::pair{code - 2, code};
}

void CheckSection6Pack(CheckContext& ctx, std::string_view Title, std::string_view FileName, LoadedFile& Pack) {
  // A new object for each pack, so numbering and carried line values do not run on from one pack
  // into the next.
  Section6Rules rules;
  RunPackFrame(ctx, kSection6Profile, rules, Title, FileName, Pack);
}

}  // namespace rovlak
