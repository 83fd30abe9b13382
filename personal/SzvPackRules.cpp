/*
 * Reads the pack header and the person records from XML into SzvPackWork and files a finding for
 * each broken rule; a finding does not stop the checks after it. CheckSzvHeader has to come first,
 * because it sets the category, rate year and payer values and clears the pack sums that later
 * steps use. For each record, ReadSzvRecord must precede the rules that read its type, number or
 * names, and CheckSzvContent also needs the sums from ReadSzvSums. The record type, the filling
 * date and the insurance numbers seen outlive a record, so records must be handled in pack order.
 */
#include "personal/SzvPackRules.h"

#include <string>

#include "engine/core/Helpers.h"
#include "personal/Elements.h"
#include "personal/Stores.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

// The values are positional and must follow the field order of SzvForm; the three flags at the end
// are easy to swap unnoticed. SzvPackWork keeps a reference to the profile, which is fine for
// these objects as they live as long as the program.
const SzvForm kSzv61Form{"АДВ 6-3",
                         "СЗВ-6-1(2)",
                         "«Сумма страховых взносов на страховую часть трудовой пенсии», «Сумма страховых взносов на "
                         "накопительную часть трудовой пенсии», «СтажевыйПериод по застрахованныму лицу»",
                         -0.1L,
                         false,
                         false,
                         true};
// Differs from the profile above in more than wording: the tolerance is a hundred times tighter,
// paid funded sums count against the "ВП"/"ВЖ" categories, and SPV-1 records get no special
// treatment in the record rules.
const SzvForm kSzv64Form{"АДВ 6-5",
                         "СЗВ-6-4",
                         "«Сумма страховых взносов на страховую часть трудовой пенсии», «Сумма страховых взносов на "
                         "накопительную часть трудовой пенсии», «СтажевыйПериод по застрахованныму лицу», "
                         "«СуммаВыплатИвознагражденийВпользуЗЛ»",
                         -0.001L,
                         true,
                         true,
                         false};

// Takes the title from s.recordTitle as it stands at the call, so the record's title must be set
// before its rules run.
void FileRecord(PackState& s, std::int32_t column, std::string_view text, std::string_view level) {
  AddPackError(s, 0, column, s.recordTitle, text, level);
}

namespace {

void FileHeader(PackState& s, std::string_view text) { AddPackError(s, 0, 0, "", text, "30"); }

// An exact match on the two types that refer to an earlier report; an empty type gives false.
bool Corrects(std::string_view type) { return type == "КОРРЕКТИРУЮЩАЯ" || type == "ОТМЕНЯЮЩАЯ"; }

// The record rules that treat SPV-1 records apart; the header rule does so for either form.
bool IsSpv1(const SzvPackWork& w, std::string_view formKind) { return w.form.spv1Records && formKind == "СПВ-1"; }

}  // namespace

// --- Header ----------------------------------------------------------------------------------------

void CheckSzvHeader(PackState& s, SzvPackWork& w) {
  const PackHeader& h = s.header;
  w.category = h.category;
  w.rateYear = h.corYear.empty() ? h.year : h.corYear;
  const xml::Node compiler = Child(s.inventory, "СоставительПачки");
  w.inn = TextOf(compiler, "НалоговыйНомер/ИНН");
  w.kpp = TextOf(compiler, "НалоговыйНомер/КПП");
  w.regNum = TextOf(compiler, "РегистрационныйНомер");
  w.infoType = TextOf(s.inventory, "ТипСведений");
  // The value is set only when the element exists, so an absent name stays distinct from an empty
  // one. CheckSzvConsistency skips the name comparison only for the absent one.
  if (const xml::Node name = Child(compiler, "НаименованиеКраткое")) w.payerName = name.Text();

  // A year that cannot be read becomes 0 and so falls under the rule for years before 2014.
  const std::int32_t year = fmt::StrToIntDef(h.year, 0);
  // The permitted quarter codes change with 2014. Code 6 is reported for 2013 and accepted for
  // 2014; code 1 is accepted for 2013 and reported for 2014.
  if ((year < 2014 && ListsShareItem(h.quarter, "6,9")) || (year >= 2014 && ListsShareItem(h.quarter, "1,2,4")))
    FileHeader(s, "Поле Квартал блока ОтчетныйПериод не может принимать значение " + h.quarter +
                      " при указании в поле Год значения " + h.year);

  if (!h.corYear.empty() && !h.corQuarter.empty()) {
    // Whole numbers of any size; a text that writes none is 0.
    const fmt::Amount corYear = WholeNumberOf(h.corYear), corQuarter = WholeNumberOf(h.corQuarter);
    const fmt::Amount y = WholeNumberOf(h.year), q = WholeNumberOf(h.quarter);
    // The form kind decides the direction of the comparison. For a reporting period of 2014 code
    // 6, an SPV-1 pack may name 2014 code 6 but not 2014 code 3; another form may name code 3 but
    // not code 6, as its corrected period must be strictly earlier.
    if (PackFileRecord::Find(s.ctx, s.FileName).Text(PackField::FormKind) == "СПВ-1") {
      // An SPV-1 pack reports the period as of its own date: it may not correct a period before it.
      if (corYear < y || (corYear == y && corQuarter < q))
        FileHeader(s, "КорректируемыйОтчетныйПериод в форме СПВ-1 должен быть не раньше, чем ОтчетныйПериод");
    } else if (corYear > y || (corYear == y && corQuarter >= q)) {
      FileHeader(s, "КорректируемыйОтчетныйПериод должен быть раньше, чем ОтчетныйПериод");
    }
  }

  const std::string count = TextOf(s.inventory, "СоставДокументов/НаличиеДокументов/Количество");
  // A missing count reads as 0 and is therefore reported as soon as the pack holds a record.
  if (WholeNumberOf(count) != fmt::Amount::Whole(static_cast<std::int64_t>(s.records.size())))
    FileHeader(s, "Неправильно указано кол-во документов в реестре, указано:" + count +
                      ", фактически присутствует:" + std::to_string(s.records.size()));
  // ReadSzvSums only adds, so the totals must be cleared before the first record is read.
  w.packSums = {};
}

// --- Record: identity -----------------------------------------------------------------------------

void ReadSzvRecord(PackState& s, SzvPackWork& w) {
  const xml::Node& r = s.record;
  const xml::Node type = Child(r, "ТипСведений");
  w.type = type.Text();
  // An absent element clears w.type but leaves recordType alone. After a cancelling record, one
  // without a type has type "" while recordType still says cancelling; an element that is present
  // but empty replaces both.
  if (type) w.recordType = w.type;
  // The column of the record's findings; a number beyond it shows as 0.
  w.number = fmt::StrToIntDef(Child(r, "НомерВпачке").Text(), 0);
  w.formKind = Child(r, "ВидФормы").Text();
  w.surname = text::Trim(TextOf(r, "ФИО/Фамилия"));
  w.name = text::Trim(TextOf(r, "ФИО/Имя"));
  w.patronymic = text::Trim(TextOf(r, "ФИО/Отчество"));
  w.insuranceNumber = text::Trim(Child(r, "СтраховойНомер").Text());
}

void CheckSzvCategory(PackState& s, SzvPackWork& w) {
  const xml::Node category = Child(s.record, "КодКатегории");
  // A record without the element passes; only a differing code is reported.
  if (category && category.Text() != PackFileRecord::Find(s.ctx, s.FileName).Text(PackField::Category))
    FileRecord(s, w.number, "Код категории должен совпадать в " + std::string(w.form.inventoryName) + " и в СЗВ");
}

void CheckSzvIdentity(PackState& s, SzvPackWork& w) {
  const auto seen = w.seen.find(w.insuranceNumber);
  // A number counts as repeated only if its earlier record had a surname, and blank numbers are
  // never treated as duplicates. The look-up must come before the assignment at the end, or each
  // record would find itself.
  if (seen != w.seen.end() && !seen->second.empty() && !w.insuranceNumber.empty())
    FileRecord(s, 0, "Блоки должны быть уникальны по значению элемента Страховой номер");
  if (BelowLowestInsuranceNumber(w.insuranceNumber))
    FileRecord(s, 0, "Страховой номер не может быть меньше чем 001-001-001 ");
  // Overwrites the earlier surname, so the next record with this number is judged by the latest
  // one.
  w.seen[w.insuranceNumber] = w.surname;
}

void IndexSzvCorrection(PackState& s, SzvPackWork& w) {
  // Uses the carried-over type, so a record without a type of its own is indexed like the one
  // before it. The period comes from the pack header, not from the record.
  if (Corrects(w.recordType))
    Section6Store(s.ctx).IndexCorrection(w.insuranceNumber, s.header.corYear, s.header.corQuarter, w.surname,
                                         s.FileName);
}

// --- Record: dates ----------------------------------------------------------------------------------

void CheckSzvFillingDate(PackState& s, SzvPackWork& w) {
  if (const xml::Node filled = Child(s.record, "ДатаЗаполнения")) {
    double date = 0;
    w.filled = fmt::TryStrToDate(filled.Text(), date) ? date : 0;
  }
  // 0 stands for no usable date: either none has been read so far in the pack or the last one was
  // unreadable. The comparison below needs both dates, so a composition date of 0 skips it; equal
  // dates pass.
  if (w.filled == 0) {
    FileRecord(s, 0, "Неправильно заполнен элемент \"ДатаЗаполнения\"");
  } else if (s.header.compiled != 0 && s.header.compiled < w.filled) {
    FileRecord(s, 0,
               "ДатаЗаполнения (" + fmt::DateToStr(w.filled) +
                   ") не может быть быть позже даты указанной в элементе ДатаСоставления (" +
                   fmt::DateToStr(s.header.compiled) + ") ");
  }
}

void CheckSzvFillingDateNotFuture(PackState& s, SzvPackWork& w) {
  double date = 0;
  // Reads the element again instead of using w.filled, which may still hold the date of an earlier
  // record. A record without a date is thus reported here even when CheckSzvFillingDate accepts
  // the carried one.
  if (!fmt::TryStrToDate(Child(s.record, "ДатаЗаполнения").Text(), date))
    FileRecord(s, w.number, "Невозможно проверить дату заполнения");
  else if (date > fmt::Date())
    FileRecord(s, w.number, "Дата заполнения не должна превышать текущую дату");
}

// --- Record: against the inventory ----------------------------------------------------------------

void CheckSzvConsistency(PackState& s, SzvPackWork& w) {
  const xml::Node& r = s.record;
  const PackHeader& h = s.header;
  // Compares the texts exactly, with no trimming or number conversion: "077" and "77" differ.
  auto differs = [&](const std::string& stated, const xml::Node& own, std::string_view text) {
    if (stated != own.Text()) FileRecord(s, w.number, text);
  };

  // An SPV-1 record that corrects or cancels speaks of the corrected period.
  const bool corrected = IsSpv1(w, w.formKind) && Corrects(w.type);
  const xml::Node period = Child(r, "ОтчетныйПериод");
  // Year and quarter share one finding, so a record wrong in both is reported once.
  if (Child(period, "Год").Text() != (corrected ? h.corYear : h.year) ||
      Child(period, "Квартал").Text() != (corrected ? h.corQuarter : h.quarter))
    FileRecord(s, w.number, "Отчетный период должен быть одинаковым во всех документах в реестре");

  const xml::Node tax = Child(r, "НалоговыйНомер");
  differs(w.inn, Child(tax, "ИНН"), "ИНН должен быть одинаковым во всех документах в реестре");
  differs(w.kpp, Child(tax, "КПП"), "КПП должен быть одинаковым во всех документах в реестре");
  // The name is compared only when both record and inventory have one; the other payer fields are
  // compared even if the record lacks them.
  if (const xml::Node name = Child(r, "НаименованиеКраткое"); name && w.payerName)
    differs(*w.payerName, name, "Наименование страхователя должно быть одинаковым во всех документах в реестре");
  differs(w.regNum, Child(r, "РегистрационныйНомер"),
          "Регистрационный номер страхователя должен быть одинаковым во всех документах в реестре");
  // The "c" of "cведений" is a Latin letter.
  differs(w.infoType, Child(r, "ТипСведений"), "Тип cведений должен быть одинаковым во всех документах в реестре");
}

void CheckSzvContent(PackState& s, SzvPackWork& w, const fmt::Amount& payments) {
  // Cancelling records, and those without a type, may be empty.
  if (w.type != "ИСХОДНАЯ" && w.type != "КОРРЕКТИРУЮЩАЯ") return;
  const fmt::Amount amounts = w.sums.All() + payments;
  // The amounts are judged by their total, so 100 and -100 count as nothing. The forms part ways
  // on a negative total: -5 is below the floor and counts as nothing for one, but is not zero and
  // counts as content for the other.
  const bool nothing = w.form.contentBelowFloor ? Below(amounts, 0.001L) : amounts.IsZero();
  if (nothing && !Child(s.record, "СтажевыйПериод"))
    FileRecord(s, w.number,
               "При значении «ИСХОДНАЯ» или «КОРРЕКТИРУЮЩАЯ»  элемента «Тип сведений»: должен быть заполнен хотя бы "
               "один из блоков" +
                   std::string(w.form.contentBlocks));
}

void CheckSzvCorrectedPeriod(PackState& s, SzvPackWork& w) {
  // Tests the record's own type, not the carried-over one, so a record without a type is not asked
  // for a corrected period.
  if (Corrects(w.type) && !Child(s.record, "КорректируемыйОтчетныйПериод") && !IsSpv1(w, w.formKind))
    FileRecord(s, w.number,
               "Если тип сведений принимает значение «КОРРЕКТИРУЮЩАЯ» или «ОТМЕНЯЮЩАЯ», то должен быть заполнен  блок  "
               "«КорректируемыйОтчетныйПериод»");
}

bool HasWorkBesidesLeave(const xml::Node& record) {
  for (const xml::Node& period : ChildrenNamed(record, "СтажевыйПериод")) {
    const xml::NodeList blocks = ChildrenNamed(period, "ЛьготныйСтаж");
    // A period with no block at all is ordinary work, which settles the answer at once.
    if (blocks.empty()) return true;
    for (const xml::Node& block : blocks) {
      const xml::Node leave = ChildPath(block, "ОсобенностиУчета/ДекретДети");
      // A code made only of blanks counts as no code. One such block is enough, even if the other
      // blocks carry a code.
      if (!leave || text::Trim(leave.Text()).empty()) return true;
    }
  }
  // Reached when each block of each period has a code, and also when the record has no periods of
  // work.
  return false;
}

}  // namespace rovlak
