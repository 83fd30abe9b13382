// The package of a 2010-2013 calculation, or of personalised-accounting packs, inventories and
// registers without one: every file is classified first, then the SZV-6-3 packs, the exclusive
// SPV-1 or DSV-3 packages, or the calculation and the inventory are run, and the completeness
// rules are filed.
#include <string>

#include "check/package/CrossSums.h"
#include "check/package/PackageRun.h"
#include "check/package/PackageState.h"
#include "engine/core/Context.h"
#include "engine/core/Registry.h"
#include "engine/filecheck/FileLevel.h"
#include "engine/validation/Validation.h"
#include "personal/PackChecks.h"
#include "personal/Stores.h"
#include "platform/format/format.h"
#include "platform/os/os.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {

constexpr const char* kPrefix = "//ФайлЗЮК/ПачкаВходящихДокументов/";
constexpr const char* kSzv61Records = "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ";
constexpr const char* kSzv63Records = "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ";
constexpr const char* kSzv64Records = "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ";
constexpr const char* kDsv3Records = "РЕЕСТР_ДСВ_РАБОТОДАТЕЛЬ";
constexpr const char* kInventoryRoot = "ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ";

std::int32_t CountOf(PackageEntry& e, const char* records) {
  return static_cast<std::int32_t>(e.loaded->Doc().Count(e.loaded->Anchored(std::string(kPrefix) + records)));
}

PackageCheckState Classify(GatheredPackage& package) {
  PackageCheckState s;
  s.unlisted = package.unlisted;
  // Packs the folder holds and no listing showed may carry sums the cross-sums would need.
  s.formUnknown = package.unlisted;
  for (PackageEntry& e : package.entries) {
    s.formUnknown = s.formUnknown || !e.parsed;
    if (!e.parsed) continue;
    if (e.Has(kRootInventory)) ++s.inventories, s.inventory = &e;
    if (e.Has(kRootSpv1)) ++s.spv1, s.spv1Files.push_back(&e);
    if (e.Has(kRootSzv63)) ++s.szv63, s.szv63Files.push_back(&e);
    if (e.Has(kRootDsv3)) ++s.dsv3, s.dsv3Files.push_back(&e);
    if (e.Has(kRootCalc2010)) ++s.calc2010, s.calc2010File = &e;
    if (e.Has(kRootCalc2012)) ++s.calc2012, s.calc2012File = &e;
    if (e.Has(kRootCalc2013)) ++s.calc2013, s.calc2013File = &e;
    if (e.Has(kRootSzv61Form)) ++s.szv61Forms;
    if ((e.Has(kRootSzv61Form) && !e.Has(kRootSpv1)) || e.Has(kRootSzv64Form) ||
        (e.Has(kRootSzv63Form) && !e.Has(kRootSzv63)))
      ++s.otherPacks;
  }
  return s;
}

// The document entries of the classified packs and registers, in folder order.
void AddPackDocuments(CheckContext& ctx, GatheredPackage& package) {
  for (PackageEntry& e : package.entries) {
    if (e.Has(kRootSpv1)) AddDocument(ctx, std::string(kSzv61Records) + " (СПВ-1)", CountOf(e, kSzv61Records));
    if (e.Has(kRootSzv63)) AddDocument(ctx, kSzv63Records, CountOf(e, kSzv63Records));
    if (e.Has(kRootDsv3)) AddDocument(ctx, kDsv3Records, CountOf(e, kDsv3Records));
  }
}

void Completeness(CheckContext& ctx, std::string_view text) { AddPackageFinding(ctx, kCompletenessTitle, "30", text); }

// Runs one file through a check of the package, once per call; its exceptions stay with it.
template <class Run>
void RunFile(CheckContext& ctx, PackageEntry& e, const std::string& fileName, const char* runName, Run&& run) {
  if (!MarkFileChecked(ctx, e.file.realPath, runName)) return;
  RunGuarded(ctx, fileName, run);
}

void RunSzv63Packs(CheckContext& ctx, PackageCheckState& s, const PackageCheckers& checkers) {
  // The SZV-6-3 sums of the whole call start again here.
  PaymentStore(ctx).ResetForPackage();
  // Of a person the packs keep what a reader that will run reads: an SZV-6-1/SZV-6-2 check of the
  // folder's packs or of a pack the inventory lists, inside the mask or not.
  ctx.PersonPaymentsRead =
      s.szv61Forms > 0 || (s.inventory && (!s.inventory->loaded || InventoryMayRunSzv61(*s.inventory->loaded)));
  struct Restore {
    CheckContext& ctx;
    ~Restore() { ctx.PersonPaymentsRead = true; }
  } restore{ctx};
  for (PackageEntry* e : s.szv63Files) {
    AppendFileName(ctx, e->file.upperName);
    RunFile(ctx, *e, e->file.upperName, "package:CheckSzv63Pack", [&] {
      if (checkers.szv63)
        checkers.szv63(ctx, {e->file.upperName, *e->loaded});
      else
        NoteUnbuiltChecker(ctx, *e, e->file.upperName, {"СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ.xsd"});
    });
    if (s.Calculations() == 0 && !s.unlisted)
      Completeness(ctx, "При наличии в пакете файлов СЗВ 6-3, обязательно наличие форм РСВ-1.");
  }
}

// The step checks the SZV-6-1/SZV-6-2 and SZV-6-4 packs; anything else that reaches it stays
// unchecked, and the check says so at its end.
void RunLonePack(CheckContext& ctx, const PackageReport& report, const GatheredPackage& package,
                 const PackageCheckers& checkers) {
  RestartFileNames(ctx, BareFileName(report.FileName));
  // An inventory in a folder that could not be listed is not known to be missing.
  if (!package.unlisted)
    Completeness(ctx, "Неполный комплект документов.Пачки СЗВ 6 представляются совместно с описью АДВ 6-2");
  if (package.report && !package.report->Has(kRootSzv61Form) && !package.report->Has(kRootSzv64Form)) return;
  if (!MarkFileChecked(ctx, report.file.RealPath(), "package:lone pack")) return;
  RunGuarded(ctx, report.FileName, [&] {
    if (checkers.lonePack) return checkers.lonePack(ctx, {report.FileName, report.file});
    // The lone-pack check runs the SZV-6-1/SZV-6-2 and SZV-6-4 packs; nothing else is its.
    xml::Document& doc = report.file.Doc();
    const bool szv61 = doc.Count(report.file.Anchored(std::string(kPrefix) + kSzv61Records)) > 0;
    const bool szv64 = doc.Count(report.file.Anchored(std::string(kPrefix) + kSzv64Records)) > 0;
    if (!szv61 && !szv64) return;
    for (const auto& [has, schema] : {std::pair{szv61, "Szv_6.xsd"}, std::pair{szv64, "Szv_6_4.XSD"}}) {
      const std::string path = SchemaFile(ctx, schema);
      if (has && SchemaThere(ctx, path)) ValidateAgainstSchema(ctx, "", report.FileName, doc, path);
    }
    AddContentNotChecked(ctx, report.FileName);
  });
}

// A calculation of any year or a pack of another form beside them is another form: left unchecked,
// it would read clean.
void RunSpv1Packs(CheckContext& ctx, PackageCheckState& s, const PackageCheckers& checkers) {
  if (s.Calculations() > 0 || s.inventories > 0 || s.dsv3 > 0 || s.otherPacks > 0) {
    Completeness(ctx, "При наличии в пакете файлов СПВ-1, другие формы в данном пакете не допускаются.");
    return;
  }
  for (PackageEntry* e : s.spv1Files) {
    AppendFileName(ctx, e->file.upperName);
    RunFile(ctx, *e, e->file.upperName, "package:CheckSzv61Pack", [&] {
      if (checkers.spv1)
        checkers.spv1(ctx, {e->file.upperName, *e->loaded});
      else
        NoteUnbuiltChecker(ctx, *e, e->file.upperName, {"Szv_6.xsd"});
    });
  }
}

// A register has no content check: its schema and the file-level check are all.
void RunDsv3Registers(CheckContext& ctx, PackageCheckState& s) {
  if (s.Calculations() > 0 || s.inventories > 0 || s.spv1 > 0 || s.szv63 > 0 || s.otherPacks > 0) {
    Completeness(ctx, "При наличии в пакете файлов ДСВ-3, другие формы в данном пакете не допускаются.");
    return;
  }
  for (PackageEntry* e : s.dsv3Files) {
    AppendFileName(ctx, e->file.upperName);
    const std::string& name = e->file.upperName;
    RunFile(ctx, *e, name, "package:DSV-3", [&] {
      if (ValidateAgainstSchema(ctx, "", name, e->loaded->Doc(), SchemaFile(ctx, "DSV_3.xsd")))
        CheckFileLevel(ctx, "", name, *e->loaded);
    });
  }
}

template <class Rules>
void RunCalculationOfYear(CheckContext& ctx, PackageCheckState& s, PackageEntry& e, const CalculationRow& row,
                          Rules&& rules) {
  s.calculationFailed = true;
  const CalculationRun run = RunCalculation(ctx, e, row);
  s.calculationFailed = !run.schemaPassed;
  s.calculationChecked = run.checked;
  if (run.schemaPassed) rules(ctx, s);
}

void RunInventory(CheckContext& ctx, PackageCheckState& s, const PackageCheckers& checkers) {
  PackageEntry& e = *s.inventory;
  AddDocument(ctx, kInventoryRoot, 1);
  RunFile(ctx, e, e.upperPath, "package:CheckAdv62Inventory", [&] {
    if (checkers.inventory) {
      s.inventoryPassed = checkers.inventory(ctx, {e.upperPath, *e.loaded});
      return;
    }
    AppendFileName(ctx, e.file.upperName);
    NoteUnbuiltChecker(ctx, e, e.upperPath, {"ADV.xsd"});
  });
  auto facts = ctx.PackageFacts;
  if (const std::int32_t n = facts->Items("СЗВ64")->Items("КОЛИЧЕСТВО")->AsInteger(); n > 0)
    AddDocument(ctx, kSzv64Records, n);
  if (const std::int32_t n = facts->Items("СЗВ")->Items("КОЛИЧЕСТВО")->AsInteger(); n > 0)
    AddDocument(ctx, kSzv61Records, n);
}

void RunCalculationsAndInventory(CheckContext& ctx, PackageCheckState& s, const PackageCheckers& checkers) {
  if (s.Calculations() > 1 || s.inventories > 1)
    Completeness(ctx, "В пакете документов для проверки должно быть не более одного файла АДВ-6-2(в текущем пакете:" +
                          std::to_string(s.inventories) + ") и не более одного файла РСВ-1(в текущем пакете:" +
                          std::to_string(s.Calculations()) + ").");
  if (s.calc2013 == 1 && s.inventories < 2)
    RunCalculationOfYear(ctx, s, *s.calc2013File,
                         {"РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2013_ГОДА",
                          "РСВ.xsd", "package:CheckCalc2013", checkers.calc2013},
                         ApplyCalculationRules2013);
  if (s.calc2012 == 1 && s.inventories < 2)
    RunCalculationOfYear(ctx, s, *s.calc2012File,
                         {"РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2012_ГОДА",
                          "РСВ.xsd", "package:CheckCalc2012", checkers.calc2012},
                         ApplyCalculationRules2012);
  if (s.calc2010 == 1 && s.inventories < 2)
    RunCalculationOfYear(ctx, s, *s.calc2010File,
                         {"РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ", "РСВ.xsd",
                          "package:CheckCalc2010", checkers.calc2010},
                         ApplyCalculationRules2010);
  if (s.inventories == 1 && s.Calculations() < 2) RunInventory(ctx, s, checkers);
  if (s.inventories == 1 && s.Calculations() == 0 && !s.unlisted) {
    auto adv = ctx.PackageFacts->Items("АДВ");
    if (fmt::StrToIntDef(adv->Items("ГОД")->AsString(), 0) > 2010 && adv->Items("КАТЕГ")->AsString() != "ФЛ")
      Completeness(ctx, "Если пакет документов для проверки содержит форму АДВ-6-2 обязательно должна быть форма РСВ-1.");
  }
}

}  // namespace

void CheckPackage(CheckContext& ctx, const PackageReport& report, const PackageCheckers& checkers) {
  GatheredPackage package = GatherPackage(ctx, report);
  ctx.HasOtherTariffs = false;
  // A 2014 or 2015 calculation or a section-6 pack anywhere in the folder makes it the package of a
  // 2014 or 2015 calculation, before anything is recorded: the package has one check, whichever
  // of its files was picked.
  for (PackageEntry& e : package.entries) {
    if (e.parsed && (e.roots & kPackage2014Roots) != 0) return RunPackage2014(ctx, package, checkers);
  }
  auto facts = ctx.PackageFacts;
  facts->Items("СЗВ")->Items("КОЛИЧЕСТВО")->SetAsInteger(0);
  facts->Items("СЗВ64")->Items("КОЛИЧЕСТВО")->SetAsInteger(0);
  facts->Items("СЗВ64")->Items("ИСХ")->Items("КОЛИЧЕСТВО")->SetAsInteger(0);

  PackageCheckState s = Classify(package);
  AddPackDocuments(ctx, package);
  if (s.szv63 > 0) RunSzv63Packs(ctx, s, checkers);
  if (s.inventories + s.spv1 + s.dsv3 + s.szv63 + s.Calculations() == 0) RunLonePack(ctx, report, package, checkers);
  if (s.spv1 > 0 || s.dsv3 > 0) {
    if (s.spv1 > 0) RunSpv1Packs(ctx, s, checkers);
    if (s.dsv3 > 0) RunDsv3Registers(ctx, s);
  } else {
    RunCalculationsAndInventory(ctx, s, checkers);
  }
  // An SZV-6 pack of the folder that the inventory, once run, did not run is one it does not list,
  // whichever file was checked.
  bool reportNamed = false;
  for (const PackageEntry& e : package.entries) {
    const bool inventoryPack = e.Has(kRootSzv64Form) || (e.Has(kRootSzv61Form) && !e.Has(kRootSpv1));
    if (!s.inventoryPassed || !e.parsed || !inventoryPack || RunByAStep(ctx, e.file.realPath)) continue;
    AddPackageFinding(ctx, kCompletenessTitle, "30",
                      "В пакете присутствует файл " + e.file.name + " не указанный в описи АДВ-6-2" + NotNamedTail(ctx, e));
    reportNamed = reportNamed || &e == package.report;
  }
  if (!reportNamed) NoteReportNotRun(ctx, package);
  // A file that does not parse is reported once, unless a checker of this call already has.
  for (const PackageEntry& e : package.entries)
    if (!e.parsed) AddParseFinding(ctx, e);
  ApplyPackageCrossSums(ctx, s, report.FileName);
}

}  // namespace rovlak
