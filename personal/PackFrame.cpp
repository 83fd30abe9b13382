/*
 * Runs the common course of a pack check and calls the checker's hooks at fixed points. A profile
 * chooses the schema, the paths and the optional header fields, while one state object carries the
 * inventory, the records and the current record from step to step. Validation comes first, then
 * the nodes are selected, the header facts stored and the records visited in order. A file already
 * checked is skipped, unless its sums belong to a calculation that does not hold them yet; then it
 * runs again with its findings kept apart.
 */
#include "personal/PackFrame.h"

#include <utility>

#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/Registry.h"
#include "engine/filecheck/FileLevel.h"
#include "engine/validation/Validation.h"
#include "personal/Elements.h"
#include "personal/Stores.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "rates/RateTable.h"

namespace rovlak {

// Joined to the literal that follows it at compile time, and undefined after the last profile so
// that the short name does not leak further.
#define PACK "//ФайлЗЮК/ПачкаВходящихДокументов/"
// The trailing flags are positional, in the order of PackProfile: sums, category, contract type,
// additional-tariff level, sums per calculation. This profile reads sums and category only; a new
// field in the middle of the struct would shift them silently.
const PackProfile kSzv61Profile{"CheckSzv61Pack", "Szv_6.xsd", PACK "ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ",
                                PACK "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", "СЗВ", true, true, false, false};
const PackProfile kSzv64Profile{"CheckSzv64Pack", "Szv_6_4.XSD",
                                PACK "ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ_И_ПО_СТРАХОВЫМ_ВЗНОСАМ",
                                PACK "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", "СЗВ64", true,
                                true, true, true};
// Shares the counter "СЗВ64" with the profile above, so the records of both kinds add up in one
// number. It is the one profile with sumsPerCalculation set.
const PackProfile kSection6Profile{"CheckSection6Pack", "РСВ2014_Раздел6.XSD",
                                   PACK "СВЕДЕНИЯ_ПО_ПАЧКЕ_ДОКУМЕНТОВ_РАЗДЕЛА_6",
                                   PACK "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", "СЗВ64", false, false, false,
                                   false, true};
#undef PACK

std::string TextOf(const xml::Node& from, std::string_view path) { return ChildPath(from, path).Text(); }

void AddPackError(PackState& s, std::int32_t Line, std::int32_t Column, std::string_view Title, std::string_view Text,
                  std::string_view Level) {
  AddError(s.ctx, Line, Column, Title, s.FileName, "СЗВ", Level, Text, "", Level);
}

bool BelowLowestInsuranceNumber(std::string_view number) {
  const std::string digits = text::ReplaceAll(text::ReplaceAll(number, "-", ""), " ", "");
  std::int64_t value = 0;
  // Text that is no integer leaves the value at 0, so an empty or garbled number counts as below
  // the limit.
  try {
    value = fmt::StrToInt64(digits);
  } catch (const fmt::ConvertError&) {
  }
  return value < 1001001;
}

std::string RecordTitle(const xml::Node& record) {
  // Results come in the order of the names asked for: e[2] is ФИО, and the three name parts are
  // looked up beneath it.
  const auto e = ChildrenByName<3>(record, {"НомерВпачке", "СтраховойНомер", "ФИО"});
  const auto names = ChildrenByName<3>(e[2], {"Фамилия", "Имя", "Отчество"});
  std::string title = "при проверке документа №" + e[0].Text() + " СНИЛС: " + text::Trim(e[1].Text()) +
                      ", ФИО: " + names[0].Text() + " " + names[1].Text();
  if (names[2]) title += " " + names[2].Text();
  return title;
}

namespace {

// A missing element and an unreadable date both leave compiled at 0, so either case ends in the
// same single finding.
void ReadCompiled(PackState& s) {
  if (const xml::Node compiled = ChildPath(s.inventory, "ДатаСоставления")) {
    double date = 0;
    if (fmt::TryStrToDate(compiled.Text(), date)) s.header.compiled = date;
  }
  if (s.header.compiled == 0) AddPackError(s, 0, 0, "", "Неправильно заполнен элемент \"ДатаСоставления\"", "30");
}

// The header facts every pack check stores in its pack-file record.
void StoreHeaderFacts(PackState& s) {
  const xml::Node& inv = s.inventory;
  PackHeader& h = s.header;
  PackFileRecord rec(s.ctx, s.FileName);
  if (s.profile.readsSums) {
    rec.SetNumber(PackField::SumAcr, ReadAmount(TextOf(inv, "СуммаВзносовНаСтраховую/Начислено")));
    rec.SetNumber(PackField::SumAcm, ReadAmount(TextOf(inv, "СуммаВзносовНаНакопительную/Начислено")));
    rec.SetNumber(PackField::SumAcru, ReadAmount(TextOf(inv, "СуммаВзносовНаСтраховую/Уплачено")));
    rec.SetNumber(PackField::SumAcmu, ReadAmount(TextOf(inv, "СуммаВзносовНаНакопительную/Уплачено")));
  }
  // Without this element both texts stay empty and are still stored below; ReadPackPeriod then
  // reads the year as 0 and takes the pack's own period.
  if (const xml::Node corrected = ChildPath(inv, "КорректируемыйОтчетныйПериод")) {
    h.corYear = TextOf(corrected, "Год");
    h.corQuarter = TextOf(corrected, "Квартал");
  }
  h.year = TextOf(inv, "ОтчетныйПериод/Год");
  h.quarter = TextOf(inv, "ОтчетныйПериод/Квартал");
  PersonContributionStore persons(s.ctx);
  // The person store gets numbers, with 0 for unreadable text, while the pack-file record keeps
  // the texts as written.
  persons.Quarter()->SetAsInteger(fmt::StrToIntDef(h.quarter, 0));
  persons.Year()->SetAsInteger(fmt::StrToIntDef(h.year, 0));

  rec.SetText(PackField::Quarter, h.quarter);
  rec.SetText(PackField::Year, h.year);
  rec.SetText(PackField::CorQuarter, h.corQuarter);
  rec.SetText(PackField::CorYear, h.corYear);
  rec.SetText(PackField::Inn, TextOf(inv, "СоставительПачки/НалоговыйНомер/ИНН"));
  rec.SetText(PackField::Kpp, TextOf(inv, "СоставительПачки/НалоговыйНомер/КПП"));
  rec.SetText(PackField::RegNum, TextOf(inv, "СоставительПачки/РегистрационныйНомер"));
  if (const xml::Node name = ChildPath(inv, "СоставительПачки/НаименованиеКраткое"))
    rec.SetText(PackField::Name, name.Text());
  rec.SetText(PackField::YearUpper, h.year);
  rec.SetText(PackField::QuarterUpper, h.quarter);
  rec.SetText(PackField::InfoType, TextOf(inv, "ТипСведений"));
  rec.SetText(PackField::DocCount, TextOf(inv, "СоставДокументов/НаличиеДокументов/Количество"));
  // Reached only after the schema has passed, and set before the hooks run.
  rec.SetText(PackField::Checked, "TRUE");
  if (s.profile.readsCategory) {
    if (const xml::Node category = ChildPath(inv, "КодКатегории")) {
      h.category = category.Text();
      rec.SetText(PackField::Category, h.category);
    }
    // The first record speaks for the form kind of the whole pack; the test keeps front() from
    // being called on an empty list.
    if (!s.records.empty()) {
      if (const xml::Node kind = ChildPath(s.records.front(), "ВидФормы"))
        rec.SetText(PackField::FormKind, kind.Text());
    }
  }
  if (s.profile.readsContractType) rec.SetText(PackField::ContractType, TextOf(inv, "ТипДоговора"));
}

// The order matters: the nodes must be selected before StoreHeaderFacts, which reads the inventory
// and the first record, and the header facts must be stored before the hooks that may look them
// up.
void CheckPack(PackState& s, PackRules& rules, LoadedFile& pack) {
  CheckContext& ctx = s.ctx;
  if (s.profile.readsAdditionalTariffLevel &&
      Settings(ctx).ReadBool("ERR", "DOPTARIF", false))
    s.additionalTariffLevel = "30";
  rules.Start(s);
  // Loaded() is tested first, so the document of a pack that did not parse is never asked for.
  // Start has already run by then, while the other hooks do not run on this path.
  if (!pack.Loaded() ||
      !ValidateAgainstSchema(ctx, s.Title, s.FileName, pack.Doc(), ctx.AppDir + "schema/" + s.profile.schema)) {
    PackFileRecord(ctx, s.FileName).SetText(PackField::Checked, "FALSE");
    return;
  }
  CheckFileLevel(ctx, s.Title, s.FileName, pack);
  const xml::Document& doc = pack.Doc();
  s.inventory = doc.SelectSingleNode(pack.Anchored(s.profile.inventoryPath));
  s.records = doc.SelectNodes(pack.Anchored(s.profile.recordPath));
  const MultiArrayPtr counter = PackCounter(ctx, s.profile.counter);
  // Counted before the records are checked, so a hook that throws does not lower the number.
  // RunForSumsAlone has to undo this addition.
  counter->SetAsInteger(counter->AsInteger() + static_cast<std::int32_t>(s.records.size()));
  BuildRateTable(ctx.RateTable);
  ReadCompiled(s);
  StoreHeaderFacts(s);
  rules.Header(s);
  // The node, index and title are all replaced before the hook is called; a hook must not keep
  // them for a later record.
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    s.record = s.records[i];
    s.index = i;
    s.recordTitle = RecordTitle(s.record);
    rules.Record(s);
  }
  rules.End(s);
}

// The pack was checked earlier in the call, for another calculation, and the store of this one holds
// nothing of it: it runs again, into a registry of its own, so that its pack count is not counted
// twice and its name not listed twice. The check reads the same file with the facts of this
// calculation, so what it finds is what checking this calculation alone would find: of that, what
// the first run did not file is filed (a person met again in this calculation's packs, a failure
// that ends this run alone).
void RunForSumsAlone(CheckContext& ctx, const PackProfile& profile, PackRules& rules, std::string_view Title,
                     std::string_view FileName, LoadedFile& pack) {
  // An entry under this file's key means the current calculation already has the sums, and a
  // second run would add them twice.
  if (ctx.Section6Totals->Lookup(FileKey(FileName))) return;
  const MultiArrayPtr counter = PackCounter(ctx, profile.counter);
  const std::int32_t counted = counter->AsInteger();
  const MultiArrayPtr own = NewMultiArray();
  // From here findings land in the private registry until Restore puts the shared one back.
  const MultiArrayPtr registry = std::exchange(ctx.ResultRegistry, own);
  {
    // A destructor does the restoring, so it also happens when an exception leaves the block. With
    // 120 records counted and a pack of 40, the counter reaches 160 during the run and returns to
    // 120.
    struct Restore {
      CheckContext& ctx;
      const MultiArrayPtr& registry;
      const MultiArrayPtr& counter;
      std::int32_t counted;
      ~Restore() {
        ctx.ResultRegistry = registry;
        counter->SetAsInteger(counted);
      }
    } restore{ctx, registry, counter, counted};
    PackState s(ctx, profile, Title, FileName);
    RunGuarded(ctx, FileName, [&] { CheckPack(s, rules, pack); });
  }
  // Must stay outside the block: only after Restore has run is the shared registry back in ctx, to
  // be compared with the private findings and receive the new ones.
  FileFindingsNotHeld(ctx, *own);
}

}  // namespace

void RunPackFrame(CheckContext& ctx, const PackProfile& profile, PackRules& rules, std::string_view Title,
                  std::string_view FileName, LoadedFile& pack) {
  // Identity is the real path together with the check's name, so the same file reached under
  // another FileName still counts as done.
  if (!MarkFileChecked(ctx, pack.RealPath(), profile.check)) {
    if (profile.sumsPerCalculation) RunForSumsAlone(ctx, profile, rules, Title, FileName, pack);
    return;
  }
  PackState s(ctx, profile, Title, FileName);
  RunGuarded(ctx, FileName, [&] { CheckPack(s, rules, pack); });
}

}  // namespace rovlak
