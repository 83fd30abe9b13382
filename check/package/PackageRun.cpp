/*
 * Turns the folder of the checked report into classified entries and holds the steps that the
 * package checks share. GatherPackage runs first: it clears the facts of the previous package,
 * then loads each file and sets its root bits, by which the callers choose what to run.
 * RunCalculation then takes one entry through schema, file-level check and checker. Afterwards
 * CheckedFiles tells which files a step has run, and FoundPackageFiles helps to explain why a file
 * does not count as named.
 */
#include "check/package/PackageRun.h"

#include "engine/core/Context.h"
#include "engine/core/Registry.h"
#include "engine/core/ReportText.h"
#include "engine/filecheck/FileLevel.h"
#include "engine/validation/Validation.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {

constexpr const char* kPrefix = "//ФайлЗЮК/ПачкаВходящихДокументов/";

// One bit of the roots mask and the element that sets it. Two rows may share a bit, as those of
// kRootSzv63Form do.
struct RootPath {
  PackageRoot root;
  const char* element;  // under the pack prefix
};

// Roots a file holds when their path selects a node.
constexpr RootPath kRootPaths[] = {
    {kRootCalc2014, "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2014"},
    {kRootCalc2015, "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2015"},
    {kRootInventory, "ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ"},
    {kRootDsv3, "ВХОДЯЩАЯ_ОПИСЬ_РЕЕСТРА"},
    {kRootCalc2010, "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ"},
    {kRootCalc2012, "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2012_ГОДА"},
    {kRootCalc2013, "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2013_ГОДА"},
};

// The packs by their form, as the driver recognises them (an SZV-6-3 pack by its inventory too):
// the first element of any of these names makes one.
constexpr RootPath kPackForms[] = {
    {kRootSzv64Form, "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ"},
    {kRootSection6Form, "СВЕДЕНИЯ_ПО_ПАЧКЕ_ДОКУМЕНТОВ_РАЗДЕЛА_6"},
    {kRootSzv63Form, "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ"},
    {kRootSzv63Form, "ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ"},
};

// The bits add up. An SPV-1 pack holds both kRootSzv61Form and kRootSpv1, so a caller that wants
// plain SZV-6-1 packs has to exclude the second.
unsigned RootsOf(LoadedFile& file) {
  xml::Document& doc = file.Doc();
  unsigned roots = 0;
  for (const RootPath& r : kRootPaths)
    if (doc.Count(file.Anchored(std::string(kPrefix) + r.element)) > 0) roots |= r.root;
  // (The first node by a plain path, which is walked, not evaluated over the whole tree.)
  for (const RootPath& r : kPackForms)
    if (doc.SelectSingleNode(file.Anchored(std::string(kPrefix) + r.element))) roots |= r.root;
  // SPV-1 is an SZV-6 pack whose first record is of that form kind.
  const xml::Node first =
      doc.SelectSingleNode(file.Anchored(std::string(kPrefix) + "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ"));
  if (first) roots |= kRootSzv61Form;
  // This runs even when there is no first record, so an empty node must answer ChildNamed with an
  // empty node.
  const xml::Node kind = first.ChildNamed("ВидФормы");
  if (kind && kind.Text() == "СПВ-1") roots |= kRootSpv1;
  // An SZV-6-3 pack counts unless it is corrective; its inventory is looked for at the root only.
  const xml::Node type = doc.SelectSingleNode("/ФайлЗЮК/ПачкаВходящихДокументов/ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ/ТипСведений");
  // A pack without this type element gets no kRootSzv63 either; with its form bit alone, Classify
  // counts it among the other packs.
  if (type && type.Text() != "КОРРЕКТИРУЮЩАЯ") roots |= kRootSzv63;
  return roots;
}

}  // namespace

// AppDir is joined as it stands, so it has to end with a separator.
std::string SchemaFile(const CheckContext& ctx, std::string_view schema) {
  return ctx.AppDir + "schema/" + std::string(schema);
}

GatheredPackage GatherPackage(CheckContext& ctx, const PackageReport& report) {
  // Without the reset, the year and category of an earlier inventory could still decide whether
  // this package needs a calculation.
  Recreate(ctx.PackageFacts);
  Recreate(ctx.PersonContributions);
  Recreate(ctx.PersonEarningsByYear);
  ctx.FoundPackageFiles.clear();
  // The closing slash stays, so that folder + upperName is a full path again: "/IN/A.XML" has 9
  // characters, its bare name 5, which leaves "/IN/".
  const std::string folder = report.FileName.substr(0, report.FileName.size() - BareFileName(report.FileName).size());
  auto summary = ctx.ResultRegistry->Items("SUMMARY");
  summary->Items("FOLDER")->SetAsString(folder);
  RestartFileNames(ctx);

  GatheredPackage package;
  int listError = 0;
  std::vector<PackageFile> files = ListPackageFiles(report.file.Entry(), &listError);
  package.unlisted = listError != 0;
  if (const PackageFile& entry = report.file.Entry(); entry.folder)
    AddUnlistedFolderFinding(ctx, entry.folder->Path(), listError);
  for (PackageFile& file : files) {
    PackageEntry& e = package.entries.emplace_back();
    // Built before the move below, which may empty file.upperName.
    e.upperPath = folder + file.upperName;
    e.file = std::move(file);
    if (e.file.realPath == report.file.RealPath()) {
      // The report is already parsed and only borrowed, so it must outlive the package. With owned
      // empty, it is neither dropped nor lent below.
      e.loaded = &report.file;
    } else {
      e.owned = std::make_unique<LoadedFile>(e.file);
      e.owned->Load();
      e.loaded = e.owned.get();
    }
    e.parsed = e.loaded->Loaded();
    // Something that is no regular file, or was none when it was read, is named at once, whichever
    // check the package goes to.
    e.unread = e.loaded->Unreadable();
    if (e.unread) AddParseFinding(ctx, e);
    if (e.parsed) e.roots = RootsOf(*e.loaded);
    // Only the files a run reads keep their tree; a broken one keeps its parse error.
    if (e.parsed && (e.roots & kRunRoots) == 0 && e.owned) {
      // From here on parsed does not promise a tree: such an entry keeps its roots, but loaded is
      // null and must be tested before use.
      e.owned.reset();
      e.loaded = nullptr;
    } else if (e.parsed && e.owned) {
      e.loan = std::make_unique<ParsedFileLoan>(ctx, *e.owned, e.upperPath);
    }
  }
  // Done in a second pass, when entries no longer grows and the address stays good. If no entry
  // has the report's real path, the pointer is left as it was, and callers test it for null.
  for (PackageEntry& e : package.entries)
    if (e.file.realPath == report.file.RealPath()) package.report = &e;
  return package;
}

// The empty run name sorts before any other, so lower_bound lands on the first mark of this path.
// The two marks excluded below do not count as a run: a file with "package" alone gives false, one
// that also has "package:DSV-3" gives true.
bool RunByAStep(const CheckContext& ctx, const std::string& realPath) {
  for (auto it = ctx.CheckedFiles.lower_bound({realPath, ""}); it != ctx.CheckedFiles.end() && it->first == realPath;
       ++it)
    if (it->second != "package" && it->second != "parse error filed") return true;
  return false;
}

void NoteReportNotRun(CheckContext& ctx, const GatheredPackage& package) {
  if (!package.report || RunByAStep(ctx, package.report->file.realPath)) return;
  AddPackageFinding(ctx, kCompletenessTitle, "30", "Файл " + package.report->file.name + " не проверен в составе пакета");
}

// The tail starts with a space, ready to be appended to a finding; an empty one means that no
// found file matches under another name. Identity on disk is tried before letter case, so a second
// name that differs only in case is still called a second name. An inode of 0 matches nothing.
std::string NotNamedTail(const CheckContext& ctx, const PackageEntry& entry) {
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, which keeps the whole path.
  const auto bare = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  for (const CheckContext::FoundFile& f : ctx.FoundPackageFiles)
    if (entry.file.inode != 0 && f.realPath != entry.file.realPath && f.device == entry.file.device &&
        f.inode == entry.file.inode)
      return " (второе имя файла " + bare(f.realPath) + ")";
  for (const CheckContext::FoundFile& f : ctx.FoundPackageFiles)
    if (f.realPath != entry.file.realPath && text::UpperCase(bare(f.realPath)) == entry.file.upperName)
      return " (имя отличается от имени файла " + bare(f.realPath) + " только регистром букв)";
  return {};
}

void AddPackageFinding(CheckContext& ctx, std::string_view title, std::string_view level, std::string_view text) {
  AddError(ctx, 0, 0, title, "", "ПАКЕТ", level, text, "", level);
}

// Meant for entries that did not parse: GatherPackage drops the tree of parsed ones only, so
// loaded is set here.
void AddParseFinding(CheckContext& ctx, const PackageEntry& entry) {
  AddUnparsedFileFinding(ctx, entry.file.realPath, entry.file.upperName, entry.loaded->ParseError());
}

// The flags show how far the run got. A checker that throws leaves validated and schemaPassed true
// and checked false; a file already marked for this run leaves all three false.
CalculationRun RunCalculation(CheckContext& ctx, PackageEntry& entry, const CalculationRow& row) {
  CalculationRun run;
  if (!MarkFileChecked(ctx, entry.file.realPath, row.runName)) return run;
  AddDocument(ctx, row.rootName, 1);
  const std::string& name = entry.upperPath;
  const std::string schema = SchemaFile(ctx, row.schema);
  // With neither checker nor schema file nothing can be run, and validated stays false.
  if (!row.check && !SchemaThere(ctx, schema)) {
    AddContentNotChecked(ctx, name);
  } else {
    RunGuarded(ctx, name, [&] {
      // Set before the call, so a validation that throws counts as not passed, and RunPackage2014
      // takes the lists of that calculation as unread.
      run.validated = true;
      run.schemaPassed = ValidateAgainstSchema(ctx, "", name, entry.loaded->Doc(), schema);
      if (!run.schemaPassed) return;
      CheckFileLevel(ctx, "", name, *entry.loaded);
      if (!row.check) {
        AddContentNotChecked(ctx, name);
        return;
      }
      row.check(ctx, {name, *entry.loaded});
      run.checked = true;
    });
  }
  AppendFileName(ctx, entry.file.upperName);
  return run;
}

// The validation result is not used: the finding that the content was not checked is filed either
// way. The entry must still have its tree if a schema is there.
void NoteUnbuiltChecker(CheckContext& ctx, PackageEntry& entry, std::string_view fileName,
                        std::initializer_list<const char*> schemas) {
  for (const char* schema : schemas) {
    const std::string path = SchemaFile(ctx, schema);
    if (SchemaThere(ctx, path)) ValidateAgainstSchema(ctx, "", fileName, entry.loaded->Doc(), path);
  }
  AddContentNotChecked(ctx, fileName);
}

}  // namespace rovlak
