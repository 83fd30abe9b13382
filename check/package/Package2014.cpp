// The package of a 2014 or 2015 calculation: the calculation is run, and every file of the folder
// must be one that the calculation names in its section 2.5 (its checker adds those names while it
// runs, and checks those packs itself).
#include <algorithm>
#include <string>

#include "check/package/PackageRun.h"
#include "engine/core/Context.h"

namespace rovlak {

void RunPackage2014(CheckContext& ctx, GatheredPackage& package, const PackageCheckers& checkers) {
  ctx.FolderPackageFiles.clear();
  ctx.NamedPackageFiles.clear();
  ctx.FoundPackageFiles.clear();
  // The lists are the run's alone, however it ends.
  struct Clear {
    CheckContext& ctx;
    ~Clear() {
      ctx.FolderPackageFiles.clear();
      ctx.NamedPackageFiles.clear();
      ctx.FoundPackageFiles.clear();
    }
  } clear{ctx};
  int count2014 = 0, count2015 = 0;
  PackageEntry* calc2014 = nullptr;
  PackageEntry* calc2015 = nullptr;
  for (PackageEntry& e : package.entries) {
    ctx.FolderPackageFiles.push_back(e.file.name);
    if (!e.parsed) continue;
    if (e.Has(kRootCalc2014)) {
      ++count2014;
      ctx.NamedPackageFiles.push_back(e.file.name);
      calc2014 = &e;
    }
    if (e.Has(kRootCalc2015)) {
      ++count2015;
      ctx.NamedPackageFiles.push_back(e.file.name);
      calc2015 = &e;
    }
  }

  // The names of section 2.5 are known when every calculation run had its checker run to the end.
  // A calculation that failed its schema names nothing: its lists were never read.
  bool namesKnown = true;
  const PackageEntry* unreadLists = nullptr;
  auto run = [&](PackageEntry& e, const CalculationRow& row) {
    const CalculationRun r = RunCalculation(ctx, e, row);
    if (r.validated && !r.schemaPassed) unreadLists = &e;
    namesKnown = namesKnown && r.checked;
  };
  if (count2014 == 1)
    run(*calc2014, {"РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2014", "РСВ2014.xsd",
                    "package:CheckCalc2014", checkers.calc2014});
  if (count2015 == 1)
    run(*calc2015, {"РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2015", "РСВ2015.xsd",
                    "package:CheckCalc2015", checkers.calc2015});

  // A file that was not read, or does not parse, may be the calculation: without one, the
  // calculation is named as not determined beside such files, each named with why it was not read,
  // and the names a calculation would give are not judged.
  if (count2014 + count2015 == 0) {
    std::string unknown;
    for (const PackageEntry& e : package.entries) {
      if (e.parsed) continue;
      if (!e.unread) AddParseFinding(ctx, e);
      unknown += (unknown.empty() ? "" : ", ") + e.file.name;
    }
    if (!unknown.empty()) {
      AddPackageFinding(ctx, kCompletenessTitle, "40",
                        "Форма РСВ-1 (раздел 1-5) в пакете не определена: не прочитаны файлы " + unknown +
                            "; остальные файлы пакета не проверены");
      return;
    }
  }
  // Where the folder could not be listed, a calculation no report names is not known to be missing,
  // and what it would name is unknown.
  const bool noCalculationKnown = package.unlisted && count2014 + count2015 == 0;
  if (noCalculationKnown) namesKnown = false;
  if (count2014 + count2015 != 1 && !noCalculationKnown)
    AddPackageFinding(ctx, kCompletenessTitle, "30",
                      "В пакете должна присутствовать ровно одна форма РСВ-1 (раздел 1-5). Представлено в пакете: " +
                          std::to_string(count2014 + count2015));
  bool reportNotNamed = false;
  bool unnamed = false;
  // A file is named when it is a calculation or a file the lists found by its own name: a second name
  // of that file, or a file whose name differs from it in letter case alone, is another name.
  const auto named = [&](const PackageEntry& e) {
    if (e.parsed && (e.Has(kRootCalc2014) || e.Has(kRootCalc2015))) return true;
    if (std::any_of(ctx.FoundPackageFiles.begin(), ctx.FoundPackageFiles.end(),
                    [&](const CheckContext::FoundFile& f) { return f.realPath == e.file.realPath; }))
      return true;
    return NameListHolds(ctx.NamedPackageFiles, e.file.name) && NotNamedTail(ctx, e).empty();
  };
  for (const PackageEntry& e : package.entries) {
    if (named(e)) continue;
    unnamed = true;
    if (!namesKnown) continue;
    AddPackageFinding(ctx, kCompletenessTitle, "30",
                      "В пакете присутствует файл " + e.file.name + " не указанный в разделах 2.5.1 или 2.5.2" +
                          NotNamedTail(ctx, e));
    reportNotNamed = reportNotNamed || &e == package.report;
  }
  // Beside a calculation whose lists were not read, no file is known to be listed or not: one
  // finding says that the other files were not checked, the checked report among them.
  const bool othersUnchecked = unreadLists && unnamed;
  if (othersUnchecked)
    AddPackageFinding(ctx, kCompletenessTitle, "40",
                      "Остальные файлы пакета не проверены: расчет " + unreadLists->file.name +
                          " не прошел проверку по схеме, и пачки его разделов 2.5.1 и 2.5.2 не определены");
  // A report the calculation names and did not check (or a calculation beside another) is not
  // reported above.
  if (!reportNotNamed && !othersUnchecked) NoteReportNotRun(ctx, package);
}

void CheckPackage2014(CheckContext& ctx, const PackageReport& report, const PackageCheckers& checkers) {
  GatheredPackage package = GatherPackage(ctx, report);
  RunPackage2014(ctx, package, checkers);
}

}  // namespace rovlak
