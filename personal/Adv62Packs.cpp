// The pack files an ADV-6-2 inventory lists: each found in the inventory's folder by its bare
// name, run once through the pack check that fits it, and, for a pack of initial data, the
// record it left compared with the inventory's line and header.
#include <string>

#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/Registry.h"
#include "engine/files/PackageFiles.h"
#include "personal/Adv62.h"
#include "personal/Elements.h"
#include "personal/PackChecks.h"
#include "personal/PackFrame.h"
#include "personal/Stores.h"
#include "platform/format/format.h"

namespace rovlak {

// Resolves the file named by a pack line, runs its check and, for initial data, compares the
// result with the line. Both line rules count the line first, look the file up beside the
// inventory and hand it to RunListedFile, which remembers in the run's keys what has already been
// run. They differ in how the check is chosen: by the inventory's year for initial data, by the
// roots in the file for corrective data. The pack check leaves a PackFileRecord under the key it
// was given, and CompareRecord reads that record. CheckPackCounts relies on the counters and so
// comes last.
#define PACK "//ФайлЗЮК/ПачкаВходящихДокументов/"

namespace {

void AddTo(const MultiArrayPtr& node, const fmt::Amount& v) { node->SetAsAmount(node->AsAmount() + v); }

void Count(CheckContext& ctx, const char* counter) { AddTo(ctx.PackageFacts->Items(counter), fmt::Amount::Whole(1)); }

// The listed file by its bare name, run once in the call. Returns the key of its record, or
// nothing when it does not parse (its parse finding is filed, once).
template <class Run>
std::optional<std::string> RunListedFile(InventoryRun& run, const PackageFile& found, const std::string& name,
                                         Run&& check) {
  // Recorded before the test for a repeat, so a file named by two lines is entered twice.
  run.ctx.FoundPackageFiles.push_back({found.realPath, found.device, found.inode});
  // One file is one pack by whichever of its names a line gives it.
  if (const auto known = run.keys.find(FileKey(found)); known != run.keys.end()) return known->second;
  const std::string key = run.folder + name;
  // Entered before the load, so a file that does not parse is also known from now on: a second
  // line naming it gets the key back and files no second parse finding.
  run.keys.emplace(FileKey(found), key);
  // Holds the file for the rest of this function; the callback has to finish with the pack before
  // it returns.
  FileOfCall held(run.ctx, found);
  LoadedFile& pack = held.File();
  if (!held.Load()) {
    AddUnparsedFileFinding(run.ctx, found.realPath, found.upperName, pack.ParseError());
    return std::nullopt;
  }
  check(key, pack);
  return key;
}

// The record the pack check left against the line and the header.
void CompareRecord(InventoryRun& run, const xml::Node& line, const std::string& name, const PackFileRecord& rec) {
  const std::string title = InventoryRun::TitleOf(name);
  auto file = [&](const std::string& text) { run.File(title, text); };
  // Compared only when the line has a category code; an absent one is no mismatch here.
  if (const auto category = Present(line, "КодКатегории"); category && *category != rec.Text(PackField::Category))
    file("Код категории должен совпадать в АДВ 6-2 и АДВ 6-3");
  const std::string persons = TextOf(line, "КоличествоЗЛ");
  // Compared as text, so "05" and "5" count as different.
  if (persons != rec.Text(PackField::DocCount))
    file("Кол-во документов в пачке СЗВ должно быть равным количеству документов указанных в АДВ по данной пачке, "
         "указано в АДВ:" +
         persons + ", указано в пачке СЗВ:" + rec.Text(PackField::DocCount));
  if (rec.Text(PackField::InfoType) != "ИСХОДНАЯ")
    file("В блоке СведенияОбИсходныхСведениях допускается указание только пачек по типу \"ИСХОДНАЯ\"");
  const struct {
    const char* path;
    PackField field;
    const char* block;
    const char* mismatch;
  } sums[] = {
      {"СуммаВзносовНаСтраховую/Начислено", PackField::SumAcr, "<СуммаВзносовНаСтраховую/><Начислено/>",
       "Начисленные взносы на страховую часть должны совпадать в АДВ и СЗВ"},
      {"СуммаВзносовНаСтраховую/Уплачено", PackField::SumAcru, "<СуммаВзносовНаСтраховую/><Уплачено/>",
       "Уплаченные взносы на страховую часть должны совпадать в АДВ и СЗВ"},
      {"СуммаВзносовНаНакопительную/Начислено", PackField::SumAcm, "<СуммаВзносовНаНакопительную/><Начислено/>",
       "Начисленные взносы на накопительную часть должны совпадать в АДВ и СЗВ"},
      {"СуммаВзносовНаНакопительную/Уплачено", PackField::SumAcmu, "<СуммаВзносовНаНакопительную/><Уплачено/>",
       "Уплаченные взносы на накопительную часть должны совпадать в АДВ и СЗВ"},
  };
  for (const auto& s : sums) {
    // An absent amount is taken as zero and still compared, so a pack that holds a larger sum is
    // reported.
    const fmt::Amount v = AmountAt(line, s.path).value_or(fmt::Amount());
    // The two tests are independent: -5 on the line against 5 in the pack gives both findings, as
    // the difference of 10 exceeds the allowance of 1.
    if (v.Sign() < 0) file(std::string("Значение блока ") + s.block + " в АДВ 6-2 не может быть меньше нуля.");
    if (AmountsDiffer(rec.Number(s.field), v, 1.0L)) file(s.mismatch);
  }
  const xml::Node& h = run.header;
  // Year and quarter are compared as numbers, so their spelling does not matter, unlike the
  // identifiers below, which must match as text.
  if (ParseAmount(TextOf(h, "ОтчетныйПериод/Год")) != ParseAmount(rec.Text(PackField::YearUpper)) ||
      ParseAmount(TextOf(h, "ОтчетныйПериод/Квартал")) != ParseAmount(rec.Text(PackField::QuarterUpper)))
    file("Блок отчетный период должен совпадать в АДВ и СЗВ");
  // An absent element reads as empty text, so this and the next two comparisons report it when the
  // pack's record has a value. The short name below is skipped when the header lacks it.
  if (TextOf(h, "Страхователь/НалоговыйНомер/ИНН") != rec.Text(PackField::Inn))
    file("ИНН страхователя должен совпадать в АДВ и СЗВ");
  if (TextOf(h, "Страхователь/НалоговыйНомер/КПП") != rec.Text(PackField::Kpp))
    file("КПП страхователя должен совпадать в АДВ и СЗВ");
  if (TextOf(h, "Страхователь/РегистрационныйНомер") != rec.Text(PackField::RegNum))
    file("Регистрационный номер страхователя должен совпадать в АДВ и СЗВ");
  if (const auto name = Present(h, "Страхователь/НаименованиеКраткое"); name && *name != rec.Text(PackField::Name))
    file("Краткое наименование страхователя должно совпадать в АДВ и СЗВ");
}

}  // namespace

// Runs over the pack lines before the walk and touches nothing but the sums. Lines of one category
// add up: 100 and 50 under the same code leave 150 for CategoryLine to compare with.
void SumPackLineByCategory(InventoryRun& run, const xml::Node& line) {
  const std::string category = TextOf(line, "КодКатегории");
  for (const LineAmount& a : kLineAmounts)
    if (const auto v = AmountAt(line, a.path)) AddTo(run.adv->Items(a.packKey)->Items(category), *v);
}

void CheckInitialPackLine(InventoryRun& run, const xml::Node& line) {
  CheckContext& ctx = run.ctx;
  // Counted before the name and the file are looked at, so a line whose file is missing still
  // counts towards the number of packs.
  Count(ctx, "ИСХОДНЫЕ");
  const std::optional<std::string> name = Present(line, "ИмяФайла");
  if (!name) {
    run.File(InventoryRun::TitleOf(run.bare),
             "Если в блоке \"СведенияОбИсходныхСведениях\" значение поля \"ТипСтрокиОсведениях\"=ПО ПАЧКЕ, то должно "
             "быть заполнено поле \"ИмяФайла\"");
    return;
  }
  const std::optional<PackageFile> found = FindNamedFile(*run.source, *name);
  if (!found) {
    run.File(InventoryRun::TitleOf(*name), "Файл указанный в АДВ-6-2 отсутствует в проверяемой папке");
    return;
  }
  // Initial data go to the check of the inventory's year, whatever the pack holds.
  const std::optional<std::string> key = RunListedFile(run, *found, *name, [&](const std::string& k, LoadedFile& pack) {
    // 2013 itself goes to the SZV-6-4 check, 2012 to the other one, as does an unreadable year,
    // which is 0.
    if (run.year >= 2013)
      CheckSzv64Pack(ctx, "", k, pack);
    else
      CheckSzv61Pack(ctx, "", k, pack);
    // Inside the callback, so a file named by two lines enters the list of names once.
    AppendFileName(ctx, *name, ", ");
  });
  // Empty when the file failed to parse in this very call; there is no record to compare then.
  if (!key) return;
  const PackFileRecord rec = PackFileRecord::Find(ctx, *key);
  // Only a record that the pack check marked as checked is compared. Without this test, a pack
  // whose check left no such mark would be measured against the line field by field.
  if (rec.Text(PackField::Checked) == "TRUE") CompareRecord(run, line, *name, rec);
}

void CheckCorrectivePackLine(InventoryRun& run, const xml::Node& line) {
  CheckContext& ctx = run.ctx;
  Count(ctx, "КОРР");
  // An absent name reads as empty text and goes on to the lookup; there is no separate finding for
  // it, as there is for initial data.
  const std::string name = TextOf(line, "ИмяФайла");
  const std::optional<PackageFile> found = FindNamedFile(*run.source, name);
  if (!found) {
    run.File(InventoryRun::TitleOf(name), "Данный файл отсутствует в проверяемом каталоге");
    return;
  }
  // Corrective data go to the check of each root the pack holds.
  RunListedFile(run, *found, name, [&](const std::string& key, LoadedFile& pack) {
    xml::Document& doc = pack.Doc();
    // Either, both or neither of the checks may run, depending on the roots found.
    if (doc.Count(pack.Anchored(PACK "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ")) > 0)
      CheckSzv61Pack(ctx, "", key, pack);
    if (doc.Count(pack.Anchored(PACK "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ")) > 0)
      CheckSzv64Pack(ctx, "", key, pack);
  });
}

void CheckPackCounts(InventoryRun& run) {
  const struct {
    const char* element;
    const char* counter;
    const char* what;
  } counts[] = {{"ЧислоКорректирующихПачек", "КОРР", "Количество корректирующих пачек указано неверно. Указано:"},
                {"ЧислоИсходныхПачек", "ИСХОДНЫЕ", "Количество исходных пачек указано неверно. Указано:"}};
  for (const auto& c : counts) {
    const std::string stated = TextOf(run.header, c.element);
    // This is the number of pack lines walked, not of distinct files: two lines that name one file
    // count as 2.
    const fmt::Amount found = run.ctx.PackageFacts->Items(c.counter)->AsAmount();
    // A count that reads as no number is not the count found.
    fmt::Amount read;
    // The conversion comes first because read has a usable value only after it succeeds. A header
    // that states 3 with 2 lines found gives a finding, which quotes the stated text as written.
    if (!fmt::TryStrToFloat(stated, read) || read != found)
      run.File("", std::string(c.what) + stated + " ,Фактически присутствует:" + fmt::FloatToStr(found));
  }
}

#undef PACK

}  // namespace rovlak
