// The ADV-6-2 inventory: its schema and file-level check, the inventory's facts for the package
// check, the summary, the insurer and category lines against the pack lines, and the pack files
// its lines name (Adv62Packs.cpp). For a lone SZV-6 pack without inventory, the pack checks of
// the roots the file holds.
#include <cmath>
#include <string>

#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/Registry.h"
#include "engine/filecheck/FileLevel.h"
#include "engine/validation/Validation.h"
#include "personal/Adv62.h"
#include "personal/Elements.h"
#include "personal/PackChecks.h"
#include "personal/PackFrame.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

// Turns the inventory's header and its lines into facts under "АДВ" in PackageFacts and compares
// them with each other. CheckAdv62Inventory prepares the InventoryRun and passes it either to
// CheckLonePack or to CheckInventory. The latter works in a fixed order: header facts, zeroed
// totals, pack sums by category, the walk over the lines, then the totals and the pack counts. The
// line rules talk to each other through the run and those facts, so a key written by one rule must
// be spelled the same where another reads it.
#define PACK "//ФайлЗЮК/ПачкаВходящихДокументов/"

// Each row ties one amount to two sums. For the first, a category line's value is compared with
// НАЧКАТНАКОП under its category code and then added to НАЧКАТ/НАКОП for the comparison with the
// insurer's line. SumPackLineByCategory fills the packKey sums from the same table, so both sides
// read the same paths.
const LineAmount kLineAmounts[4] = {
    {"СуммаВзносовНаНакопительную/Начислено", "НАЧКАТНАКОП", "НАЧКАТ", "НАКОП"},
    {"СуммаВзносовНаНакопительную/Уплачено", "УПЛКАТНАКОП", "УПЛКАТ", "НАКОП"},
    {"СуммаВзносовНаСтраховую/Начислено", "НАЧКАТСТРАХ", "НАЧКАТ", "СТРАХ"},
    {"СуммаВзносовНаСтраховую/Уплачено", "УПЛКАТСТРАХ", "УПЛКАТ", "СТРАХ"},
};

void InventoryRun::File(std::string_view title, std::string_view text, std::string_view level) const {
  AddError(ctx, 0, 0, title, bare, "АДВ", level, text, "", level);
}

// Keeps an absent element apart from an empty one: the first gives nullopt, the second a present
// empty text. Callers rely on this to leave a fact unset or to skip a rule.
std::optional<std::string> Present(const xml::Node& from, std::string_view path) {
  const xml::Node n = ChildPath(from, path);
  if (!n) return std::nullopt;
  return n.Text();
}

// Absence alone gives nullopt; the text of an element that exists goes to ReadAmount whatever it
// holds.
std::optional<fmt::Amount> AmountAt(const xml::Node& from, std::string_view path) {
  const xml::Node n = ChildPath(from, path);
  if (!n) return std::nullopt;
  return ReadAmount(n.Text());
}

namespace {

void AddTo(const MultiArrayPtr& node, const fmt::Amount& v) { node->SetAsAmount(node->AsAmount() + v); }

std::string Num(const fmt::Amount& v) { return fmt::FloatToStr(v); }

const std::string_view kLineKind = "ТипСтрокиОсведениях";

// The insurer's line of initial data: its persons against the SZV-6-3 documents, its amounts.
void InsurerLine(InventoryRun& run, const xml::Node& line) {
  const MultiArrayPtr& adv = run.adv;
  const std::optional<std::string> persons = Present(line, "КоличествоЗЛ");
  if (persons) adv->Items("КоличествоЗЛ")->SetAsAmount(WholeNumberOf(*persons));
  // Lookup may give null, which counts here as no documents.
  const MultiArrayPtr documents = run.ctx.PaymentSums->Lookup("DOCCOUNT");
  const std::int32_t szv63 = documents ? documents->AsInteger() : 0;
  // Without any counted SZV-6-3 document the limit does not apply. With 3 documents, 4 persons
  // give a finding and 3 do not.
  if (szv63 >= 1 && ParseAmount(persons.value_or("")) > szv63)
    run.File(InventoryRun::TitleOf(run.bare),
             "Количество застрахованных лиц указанных в строке \"ПО СТРАХОВАТЕЛЮ\" АДВ 6-2 не должно превышать кол-во "
             "документов СЗВ 6-3",
             "20");
  const struct {
    const char* path;
    const char* group;
    const char* part;
  } amounts[] = {{"СуммаВзносовНаСтраховую/Начислено", "НАЧИСЛЕННО", "СТРАХОВАЯ"},
                 {"СуммаВзносовНаСтраховую/Уплачено", "УПЛАЧЕНО", "СТРАХОВАЯ"},
                 {"СуммаВзносовНаНакопительную/Начислено", "НАЧИСЛЕННО", "НАКОП"},
                 {"СуммаВзносовНаНакопительную/Уплачено", "УПЛАЧЕНО", "НАКОП"}};
  // Stored, not added: a second insurer line would replace the amounts it carries. An absent
  // amount leaves its fact as it was. CategoryTotals reads these groups and parts by the same
  // keys.
  for (const auto& a : amounts)
    if (const auto v = AmountAt(line, a.path)) adv->Items(a.group)->Items(a.part)->SetAsAmount(*v);
}

bool IsPrivatePerson(std::string_view category) { return category == "ФЛ" || category == "ДП"; }

// A category line of initial data against the pack lines of its category (all of them: the sums
// are made before the lines are walked, so that the order of the lines does not matter).
void CategoryLine(InventoryRun& run, const xml::Node& line) {
  const MultiArrayPtr& adv = run.adv;
  const std::optional<std::string> code = Present(line, "КодКатегории");
  const std::string category = code.value_or("");
  // These three categories stay out of the НАЧСВЕРКА sums only; the loop over kLineAmounts below
  // still compares them and adds them to the category totals.
  if (category != "ЧЭС" && category != "ВЖЭС" && category != "ВПЭС") {
    if (const auto v = AmountAt(line, "СуммаВзносовНаСтраховую/Начислено"))
      AddTo(adv->Items("НАЧСВЕРКА")->Items("СТРАХОВАЯ"), *v);
    if (const auto v = AmountAt(line, "СуммаВзносовНаНакопительную/Начислено"))
      AddTo(adv->Items("НАЧСВЕРКА")->Items("НАКОП"), *v);
  }
  const MultiArrayPtr lines = adv->Items("КОЛКАТ")->Items("ИСХ");
  lines->SetAsInteger(lines->AsInteger() + 1);
  // One such line is enough: later lines of other categories do not set the value back.
  if (code && IsPrivatePerson(*code)) adv->Items("КАТЕГ")->SetAsString("ФЛ");
  for (const LineAmount& a : kLineAmounts) {
    const std::optional<std::string> text = Present(line, a.path);
    // An absent amount is neither compared nor added to the totals.
    if (!text) continue;
    const fmt::Amount v = ReadAmount(*text);
    // A category that no pack line names has no node here and is compared as zero. The allowance
    // is small enough to catch one hundredth: a line of 150.00 agrees with packs of 100.00 and
    // 50.00, but not with 100.00 and 49.99.
    const MultiArrayPtr packs = adv->Items(a.packKey)->Lookup(category);
    const fmt::Amount s = packs ? packs->AsAmount() : fmt::Amount();
    if (AmountsDiffer(s, v, 0.001L)) {
      run.File(InventoryRun::TitleOf(run.bare),
               "Значение блока " + std::string(a.path) + " (" + *text + ") ПО КАТЕГОРИИ " + category +
                   " не равно сумме значений того же блока в строках ПО ПАЧКЕ с тем же кодом категории (" + Num(s) +
                   ")");
    }
    // The line's own value enters the total even when it disagreed with the packs, so
    // CategoryTotals judges the category lines against the insurer's line independently of that
    // finding.
    AddTo(adv->Items(a.totalKey)->Items(a.totalPart), v);
  }
  // A year that is absent or unreadable is 0 and does not trigger this rule.
  if (run.year > 2010 && code && (*code == "УСЕН" || *code == "ОЗОИ"))
    run.File(InventoryRun::TitleOf(run.bare),
             "Категории УСЕН и ОЗОИ не могут быть указаны если год отчетного периода больше 2010");
}

// The category totals against the insurer's line.
void CategoryTotals(InventoryRun& run) {
  // Needs the whole walk to be over, since the insurer's line may stand before, between or after
  // the category lines.
  const MultiArrayPtr& adv = run.adv;
  const struct {
    const char* total;
    const char* totalPart;
    const char* insurer;
    const char* insurerPart;
    const char* block;
  } rows[] = {
      {"НАЧКАТ", "НАКОП", "НАЧИСЛЕННО", "НАКОП", "<СуммаВзносовНаНакопительную><Начислено>"},
      {"НАЧКАТ", "СТРАХ", "НАЧИСЛЕННО", "СТРАХОВАЯ", "<СуммаВзносовНаСтраховую><Начислено>"},
      {"УПЛКАТ", "НАКОП", "УПЛАЧЕНО", "НАКОП", "<СуммаВзносовНаНакопительную><Уплачено>"},
      {"УПЛКАТ", "СТРАХ", "УПЛАЧЕНО", "СТРАХОВАЯ", "<СуммаВзносовНаСтраховую><Уплачено>"},
  };
  for (const auto& r : rows) {
    const fmt::Amount total = adv->Items(r.total)->Items(r.totalPart)->AsAmount();
    const fmt::Amount insurer = adv->Items(r.insurer)->Items(r.insurerPart)->AsAmount();
    // The allowance is a whole unit here, against 0.001 for a single category: totals of 1000.40
    // and 1000.00 pass, 1002.00 and 1000.00 do not.
    if (AmountsDiffer(total, insurer, 1.0L))
      run.File(InventoryRun::TitleOf(run.bare),
               std::string("Сумма значений в блоках \"") + r.block + "\" строк \"ПО КАТЕГОРИИ\" (указано:" + Num(total) +
                   ") должна совпадать со значение данного блока в строке \"ПО СТРАХОВАТЕЛЮ\" (указано:" +
                   Num(insurer) + ")");
  }
}

void RecordHeaderFacts(InventoryRun& run) {
  const struct {
    const char* key;
    const char* path;
  } facts[] = {{"ИНН", "Страхователь/НалоговыйНомер/ИНН"},
               {"КПП", "Страхователь/НалоговыйНомер/КПП"},
               {"РЕГНОМЕР", "Страхователь/РегистрационныйНомер"},
               {"ГОД", "ОтчетныйПериод/Год"},
               {"КВАРТАЛ", "ОтчетныйПериод/Квартал"}};
  for (const auto& f : facts)
    if (const auto text = Present(run.header, f.path)) run.adv->Items(f.key)->SetAsString(*text);
  // Reads back the fact stored by the loop above, so it has to follow it. The year then selects
  // the pack check and the category rule.
  run.year = fmt::StrToIntDef(run.adv->Items("ГОД")->AsString(), 0);
}

void RecordSummary(InventoryRun& run, LoadedFile& file) {
  const MultiArrayPtr summary = run.ctx.ResultRegistry->Items("SUMMARY");
  AppendFileName(run.ctx, run.bare, ", ");
  summary->Items("FOLDER")->SetAsString(run.folder);
  summary->Items("REGNUM")->SetAsString(TextOf(run.header, "Страхователь/РегистрационныйНомер"));
  // Set only when the header has the element, so that an absent name does not overwrite the
  // summary with an empty one.
  if (const auto name = Present(run.header, "Страхователь/НаименованиеКраткое"))
    summary->Items("NAME")->SetAsString(*name);
  summary->Items("DOCTYPE")->SetAsString("ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ");
  // Counts the inventory elements in the file, not the packs or documents they list.
  summary->Items("DOCCOUNT")->SetAsInteger(
      static_cast<std::int32_t>(file.Doc().Count(file.Anchored(PACK "ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ"))));
}

// Returns false when the file did not load or failed its schema, before any header fact or summary
// is written. True means that the inventory was walked, not that it had no findings.
bool CheckInventory(InventoryRun& run, LoadedFile& file, const std::string& upperPath) {
  CheckContext& ctx = run.ctx;
  if (!file.Loaded() ||
      !ValidateAgainstSchema(ctx, "", run.bare, file.Doc(), ctx.AppDir + "schema/ADV.xsd"))
    return false;
  CheckFileLevel(ctx, "", upperPath, file);
  xml::Document& doc = file.Doc();
  run.header = doc.SelectSingleNode(file.Anchored(PACK "ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ"));
  const xml::NodeList initial = ChildrenNamed(run.header, "СведенияОбИсходныхСведениях");
  const xml::NodeList corrective = ChildrenNamed(run.header, "СведенияОкорректирующихСведениях");
  // Both counters must be zeroed before the walk, because the pack line rules add one to them for
  // each line and CheckPackCounts reads the result.
  ctx.PackageFacts->Items("ИСХОДНЫЕ")->SetAsFloat(0);
  ctx.PackageFacts->Items("КОРР")->SetAsFloat(0);
  RecordHeaderFacts(run);
  RecordSummary(run, file);
  // Zeroed so that the totals start from nothing, and are there to compare even when no category
  // line adds to them.
  for (const char* total : {"НАЧКАТ", "УПЛКАТ"})
    for (const char* part : {"НАКОП", "СТРАХ"}) run.adv->Items(total)->Items(part)->SetAsAmount(fmt::Amount());
  run.adv->Items("КОЛКАТ")->Items("ИСХ")->SetAsInteger(0);

  // A pass of its own: a category line may precede its pack lines, and CategoryLine needs the
  // finished sums.
  for (const xml::Node& line : initial)
    if (TextOf(line, kLineKind) == "ПО ПАЧКЕ") SumPackLineByCategory(run, line);
  for (const xml::Node& line : initial) {
    const std::string kind = TextOf(line, kLineKind);
    if (kind == "ПО СТРАХОВАТЕЛЮ") InsurerLine(run, line);
    if (kind == "ПО КАТЕГОРИИ") CategoryLine(run, line);
    if (kind == "ПО ПАЧКЕ") CheckInitialPackLine(run, line);
  }
  CategoryTotals(run);
  for (const xml::Node& line : corrective) {
    const std::string kind = TextOf(line, kLineKind);
    // A corrective category line contributes nothing but the private-person mark; its amounts
    // enter no sum.
    if (kind == "ПО КАТЕГОРИИ") {
      const auto code = Present(line, "КодКатегории");
      if (code && IsPrivatePerson(*code)) run.adv->Items("КАТЕГ")->SetAsString("ФЛ");
    }
    if (kind == "ПО ПАЧКЕ") CheckCorrectivePackLine(run, line);
  }
  CheckPackCounts(run);
  return true;
}

// A lone pack: the check of each SZV-6 root it holds, the SZV-6-1/SZV-6-2 one first.
void CheckLonePack(InventoryRun& run, LoadedFile& file) {
  // An unloaded file ends here without a finding from this function.
  if (!file.Loaded()) return;
  xml::Document& doc = file.Doc();
  // Two separate tests, not alternatives: a file that holds both roots goes through both checks.
  if (doc.Count(file.Anchored(PACK "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ")) > 0)
    CheckSzv61Pack(run.ctx, "", run.bare, file);
  if (doc.Count(file.Anchored(PACK "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ")) > 0)
    CheckSzv64Pack(run.ctx, "", run.bare, file);
}

}  // namespace

// Predicts from the inventory alone, without opening a pack, whether CheckSzv61Pack may run. It
// mirrors the choices made in CheckInitialPackLine and CheckCorrectivePackLine and must change
// with them, the year 2013 included.
bool InventoryMayRunSzv61(LoadedFile& File) {
  if (!File.Loaded()) return false;
  const xml::Node header =
      File.Doc().SelectSingleNode(File.Anchored(PACK "ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ"));
  // Corrective packs are checked by the roots they hold, whatever the year, so a single pack line
  // already makes the answer yes.
  for (const xml::Node& line : ChildrenNamed(header, "СведенияОкорректирующихСведениях"))
    if (TextOf(line, kLineKind) == "ПО ПАЧКЕ") return true;
  // The year as the inventory's check reads it: initial data go to the check of that year.
  if (fmt::StrToIntDef(TextOf(header, "ОтчетныйПериод/Год"), 0) >= 2013) return false;
  for (const xml::Node& line : ChildrenNamed(header, "СведенияОбИсходныхСведениях"))
    if (TextOf(line, kLineKind) == "ПО ПАЧКЕ") return true;
  return false;
}

// The result is true only for an inventory that was walked; a lone pack gives false, as do a
// failed load and a failed schema check.
bool CheckAdv62Inventory(CheckContext& ctx, std::string_view FileName, LoadedFile& File, bool WithInventory) {
  const std::string upperPath = text::UpperCase(FileName);
  InventoryRun run{ctx};
  run.bare = BareFileName(upperPath);
  // Cuts the bare name off the end and keeps the slash: "C:/IN/ADV.XML" has 13 characters, the
  // name 7, which leaves "C:/IN/". Record keys are built on this prefix.
  run.folder = upperPath.substr(0, upperPath.size() - run.bare.size());
  // Points at the entry of File, which therefore has to outlive the run.
  run.source = &File.Entry();
  run.adv = ctx.PackageFacts->Items("АДВ");
  // Reset before the branch, so that these two facts also exist for a lone pack or an inventory
  // that fails to load.
  run.adv->Items("КАТЕГ")->SetAsString("");
  run.adv->Items("КоличествоЗЛ")->SetAsInteger(0);
  if (!WithInventory) {
    CheckLonePack(run, File);
    return false;
  }
  return CheckInventory(run, File, upperPath);
}

#undef PACK

}  // namespace rovlak
