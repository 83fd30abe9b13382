// Section 2.5: the packs of personalised accounting that the calculation lists, corrective ones
// (2.5.2) and initial ones (2.5.1). Every listed name belongs to the package; each listed file is
// found beside the calculation and handed to the pack check of its kind, and the rules on line 114
// say when the lists must be there, judged by the reporting period current on the check date.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calc/common/Comparison.h"
#include "calc/common/Numbers.h"
#include "calc/common/Unchecked.h"
#include "calc/rsv2014/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/ReferenceData.h"
#include "engine/core/Registry.h"
#include "engine/core/ReferenceLookups.h"
#include "engine/core/ReportText.h"
#include "engine/files/PackageFiles.h"
#include "personal/PackChecks.h"
#include "personal/Stores.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak::calc::rsv2014 {
namespace {

constexpr std::string_view kBase = "БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную";

// A total of a list: its key under ReportValues["2.5.1"] or ["2.5.2"] and its element, which an
// entry has too, and whether a rule holds an entry's figure of it to the entry's pack.
struct ListTotal {
  std::string_view key;
  std::string_view element;
  bool entryHeldToPack = false;
};
constexpr ListTotal kCorrectiveTotalsRow[] = {
    {"4", "ДоначисленоСтраховыхВзносовОПС"},
    {"5", "ДоначисленоНаСтраховуюЧасть"},
    {"6", "ДоначисленоНаНакопительнуюЧасть"},
    {"7", "КоличествоЗЛвПачке"},
};
constexpr ListTotal kInitialTotalsRow[] = {
    {"2", kBase, true},
    {"3", "СтраховыхВзносовОПС"},
    {"4", "КоличествоЗЛвПачке"},
};

// A list of packs: its elements below section 2 (one in every section 2.5, or more), each with
// entries and a totals row. The rules read the totals row found first.
struct PackList {
  std::string_view name;  // "2.5.1" or "2.5.2", also the key of its totals in ReportValues
  std::string_view elements;
  std::string_view entry;
  std::string_view totals;
  std::span<const ListTotal> columns;

  std::string Entries() const { return std::string(elements) + "/" + std::string(entry); }
  std::string Totals() const { return std::string(elements) + "/" + std::string(totals); }
};
constexpr PackList kCorrective{"2.5.2", "Раздел_2_5/ПереченьПачекКорректирующихСведенийПУ",
                               "СведенияОпачкеКорректирующих", "ИтогоСведенияПоПачкамКорректирующих",
                               kCorrectiveTotalsRow};
constexpr PackList kInitial{"2.5.1", "Раздел_2_5/ПереченьПачекИсходныхСведенийПУ", "СведенияОпачкеИсходных",
                            "ИтогоСведенияПоПачкам", kInitialTotalsRow};

constexpr Finding kListed{"РСВР1", "30", "30"};
constexpr Finding kLine114 = Error30("РСВР2", 114, 3);

// The kinds of pack a list may name, by the root of the pack document.
enum PackRoot : unsigned { kSzv61Root = 1u << 0, kSzv64Root = 1u << 1, kSection6Root = 1u << 2 };

using PackCheck = void (*)(CheckContext&, std::string_view, std::string_view, LoadedFile&);
struct PackKind {
  PackRoot root;
  const char* path;
  PackCheck check;
};
#define PACK "//ФайлЗЮК/ПачкаВходящихДокументов/"
// In the order they are tested; one pack may hold several roots.
constexpr PackKind kPackKinds[] = {
    {kSzv61Root, PACK "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", &CheckSzv61Pack},
    {kSzv64Root, PACK "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", &CheckSzv64Pack},
    {kSection6Root, PACK "СВЕДЕНИЯ_ПО_ПАЧКЕ_ДОКУМЕНТОВ_РАЗДЕЛА_6", &CheckSection6Pack},
};
#undef PACK

// A file of the calculation's folder as the lists met it first.
struct ListedPack {
  bool parsed = false;
  unsigned roots = 0;       // the roots the document holds
  std::string checkedName;  // the name its pack checks ran under: their facts are kept under it
  // Its share of the sums over the section-6 packs that the totals of list 2.5.1 are held to.
  fmt::Amount contributions65;
  std::int32_t initialPersons = 0;
};

// The files the lists name, each checked once per calculation: a list names a file by a bare name
// of the calculation's folder in any letter case, and an entry that names a file met before (twice
// in a list, in both lists, in another case) gets what that first run left, so that no person is
// counted twice and no pack sum read under a name it was never kept under.
class ListedPacks {
 public:
  explicit ListedPacks(Run& run) : run_(run), calc_(run.calc) {}

  // The file that a listed name stands for, or null when the folder holds none (also for a name
  // that is not a bare name: it reaches no file elsewhere). A file met for the first time is opened
  // and run through the checks of the roots in `checked` that it holds, under `name`. The
  // corrective list runs first, so a file never meets a check it missed the first time.
  const ListedPack* Open(const std::string& name, unsigned checked) {
    const std::optional<PackageFile> file = FindNamedFile(calc_.Source, name);
    if (!file) return nullptr;
    // The file is named whatever spelling found it (a short name, another case where case folds).
    if (text::UpperCase(file->name) != text::UpperCase(name)) calc_.ctx.NamedPackageFiles.push_back(file->name);
    calc_.ctx.FoundPackageFiles.push_back({file->realPath, file->device, file->inode});
    // One file is one pack by whichever of its names a list gives it.
    const auto [at, first] = packs_.try_emplace(FileKey(*file));
    ListedPack& pack = at->second;
    if (first) CheckFirstTime(pack, *file, name, checked);
    return &pack;
  }

 private:
  void CheckFirstTime(ListedPack& pack, const PackageFile& file, const std::string& name, unsigned checked) {
    CheckContext& ctx = calc_.ctx;
    pack.checkedName = name;
    FileOfCall held(ctx, file);
    LoadedFile& doc = held.File();
    if (!held.Load()) {
      AddReportTextParseFinding(ctx, file.realPath, name, doc.ParseError());
      run_.packUnread = true;
      return;
    }
    pack.parsed = true;
    for (const PackKind& kind : kPackKinds)
      if (doc.Doc().Count(doc.Anchored(kind.path)) > 0) pack.roots |= kind.root;
    Section6Store totals(ctx);
    const fmt::Amount contributions = totals.Contributions65()->AsAmount();
    const std::int32_t persons = InitialSection6Count(ctx)->AsInteger();
    for (const PackKind& kind : kPackKinds)
      if ((pack.roots & checked & kind.root) != 0) kind.check(ctx, "", name, doc);
    pack.contributions65 = totals.Contributions65()->AsAmount() - contributions;
    pack.initialPersons = InitialSection6Count(ctx)->AsInteger() - persons;
  }

  Run& run_;
  CalcContext& calc_;
  std::map<std::string, ListedPack> packs_;  // by device and inode, else by real path
};

// Nodes below section 2, none without it.
xml::NodeList BelowSection2(const Run& run, const std::string& path) {
  const xml::Node section2 = run.Section2();
  return section2 ? section2.SelectNodes(path) : xml::NodeList{};
}

// The totals rows of a list, over every element it stands in, read against `whole` (the packs'
// figures where they are known, else the sums of every entry) and a subtotal against the figures of
// its own entries' packs where each was read (`packs`, one per entry): the rules read the first row
// that is the whole, read whole. Every other row stands as the whole, as its own element's entries'
// or packs' sums or as a repeat of the row read; the columns of one that does not are reported, with
// the figure of the reading it comes nearest.
void Totals(const Run& run, const PackList& list, std::span<const fmt::Amount> whole = {},
            std::span<const RowPack> packs = {}) {
  const CalcContext& calc = run.calc;
  std::vector<TotalColumn> columns;
  for (const ListTotal& t : list.columns)
    columns.push_back({std::string(t.element), std::string(t.element), t.entryHeldToPack});
  const xml::NodeList elements = BelowSection2(run, std::string(list.elements));
  const TotalsReading totals = ReadTotalsOverElements(elements, list.entry, list.totals, columns, whole, true, packs);
  for (std::size_t k = 0; k < columns.size(); ++k)
    if (const auto& figure = totals.figures[k])
      calc.ctx.ReportValues->Items(list.name)->Items(list.columns[k].key)->SetAsAmount(*figure);
  for (const LaterTotalOff& off : totals.off) {
    const std::string key(list.columns[off.column].key);
    calc.File(kListed.AtColumn(std::stoi(key)),
              "Значение «Итого» графы " + key + " раздела " + std::string(list.name) + " в перечне пачек " +
                  std::to_string(off.block + 1) + " должно быть равно сумме графы " + key +
                  " по пачкам раздела или по пачкам этого перечня (Указано: " + F(off.stated) +
                  ", ожидаемое значение: " + F(off.expected) + ")");
  }
}

// The totals of a list are checked against its packs: without any entry, totals that hold a figure
// are reported unchecked, whichever element they stand in.
void TotalsWithoutEntries(const Run& run, const PackList& list) {
  if (AnyTotalHoldsFigures(BelowSection2(run, std::string(list.elements)), list.totals))
    run.calc.File(Unchecked("РСВР1"), "Строка «Итого» раздела " + std::string(list.name) +
                                          " не проверена: в разделе не указана ни одна пачка");
}

// The name an entry lists, recorded for the package; nothing for an entry without one.
std::optional<std::string> ListedName(const Run& run, const xml::Node& entry) {
  const xml::Node n = entry.SelectSingleNode("ИмяФайла");
  if (!n) return std::nullopt;
  run.calc.ctx.NamedPackageFiles.push_back(n.Text());
  return n.Text();
}

void CorrectiveList(const Run& run, ListedPacks& packs, const xml::NodeList& entries) {
  const CalcContext& calc = run.calc;
  Totals(run, kCorrective);
  for (const xml::Node& entry : entries) {
    const std::optional<std::string> name = ListedName(run, entry);
    if (!name) continue;
    const ListedPack* pack = packs.Open(*name, kSzv61Root | kSzv64Root | kSection6Root);
    if (!pack)
      calc.File(kListed, "Файл " + *name + ", указанный в разделе 2.5.2 не найден в папке с отчетом");
    else if (pack->parsed && pack->roots == 0)
      calc.File(kListed, "Недопустимая форма в файле " + *name +
                             " необходима одна из СЗВ 6-1(2), СЗВ 6-4, Раздел 6 формы РСВ 1");
  }
}

void InitialList(const Run& run, ListedPacks& packs, const xml::NodeList& entries) {
  const CalcContext& calc = run.calc;
  // The packs' figures, known when every entry names a pack that was read.
  bool packsKnown = true;
  fmt::Amount packsBase;
  std::vector<RowPack> entryPacks(entries.size());  // each entry's pack's figures, where it was read
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const xml::Node& entry = entries[n];
    const std::optional<std::string> name = ListedName(run, entry);
    packsKnown = packsKnown && name;
    if (!name) {
      // The base an entry states is held against the pack it names.
      if (HoldsFigures(entry.SelectSingleNode(kBase)))
        calc.File(Unchecked("РСВР1", 0, 2), "Значение, указанное в разделе 2.5.1 в строке " + std::to_string(n + 1) +
                                                " по графе 2, не проверено: в строке не указано имя файла пачки");
      continue;
    }
    const ListedPack* pack = packs.Open(*name, kSection6Root);
    packsKnown = packsKnown && pack && pack->parsed && (pack->roots & kSection6Root) != 0;
    if (!pack) {
      calc.File(kListed, "Файл " + *name + ", указанный в разделе 2.5.1 не найден в папке с отчетом");
      continue;
    }
    if (!pack->parsed) continue;
    if ((pack->roots & kSection6Root) == 0) {
      calc.File(kListed, "Недопустимая форма в файле " + *name + " необходим раздел 6 формы РСВ 1");
      continue;
    }
    const xml::Node base = entry.SelectSingleNode(kBase);
    const fmt::Amount stated = base ? ReadAmount(base.Text()) : fmt::Amount();
    const fmt::Amount computed = Section6Store(calc.ctx).FileColumn5(pack->checkedName)->AsAmount();
    packsBase += computed;
    // Shares of the very stores the balance rules hold the whole to. No rule holds an entry's columns 3
    // and 4 to its pack (nor does one in a list of one element): there a subtotal stands as its packs'
    // figures, never as entries off them.
    entryPacks[n] = {computed, pack->contributions65, fmt::Amount::Whole(pack->initialPersons)};
    if (Fails(Compare::Differs, stated, computed, 0.001L))
      calc.File(kListed.AtColumn(5),
                "Значение, указанное в разделе 2.5.1 в строке " + std::to_string(n + 1) +
                    " по графе 2 должно быть равно сумме значений, указанных в строках по графе 5 (401, 402, 403, 411, "
                    "412, 413 и т.д.) подраздела 6.4, относящихся к одной пачке документов (Указано в разделе 2.5.1 :" +
                    F(stated) + ", Расчитано по разделам 6.4: " + F(computed) + ")");
  }
  if (entries.empty()) return;
  // The same figures the balance rules hold the totals to, in the order of the totals' columns.
  const fmt::Amount packs6[] = {packsBase, Read(calc.ctx, Entry::In(Store::Section6Totals, "6.5", "sum")),
                                Read(calc.ctx, Entry::In(Store::PackageFacts, "СЗВ64", "ИСХ", "КОЛИЧЕСТВО"))};
  Totals(run, kInitial, packsKnown && !run.packUnread ? std::span<const fmt::Amount>(packs6) : std::span<const fmt::Amount>(),
         entryPacks);
}

// Whether the pack lists must be there, or must not: a first filing with line 114 needs them, so
// does a correction for reason 002 while its period is still being reported, and a correction
// filed after that must come without them.
void Line114Rules(const Run& run, std::optional<bool> current, std::size_t initial, std::size_t corrective) {
  const CalcContext& calc = run.calc;
  CheckContext& ctx = calc.ctx;
  auto integer = [&](std::string_view key) {
    const MultiArrayPtr n = ctx.ReportValues->Lookup(key);
    return n ? n->AsInteger() : 0;
  };
  const std::int32_t number = integer("НомерКорректировки");
  const std::int32_t reason = integer("Типкорректировки");
  const bool line114 = calc.Value("114", "3") > 0;
  if (line114 && initial == 0 && number == 0)
    calc.File(kLine114,
              "При наличии в разделе 1 в строке 114 графы 3 значения больше «0» и номера корректировки РСВ-1 «000» "
              "наличие раздела 2.5.1 и раздела 6 обязательно.");
  if (line114 && initial == 0 && reason == 2 && current == true)
    calc.File(kLine114,
              "При условии, что системная дата проверки раньше 1 числа четвертого месяца, следующего за отчетным "
              "периодом, за который представляется Расчет, при наличии в разделе 1 в строке 114 графы 3 значения "
              "больше «0» и Причины уточнения РСВ-1 равной «002»  наличие ненулевых значений в строке «Итого» граф 2 "
              "и 4 раздела 2.5.1 и раздела 6 обязательно");
  if ((initial > 0 || corrective > 0) && number > 0 && current == false)
    calc.File(kLine114,
              "При условии, что системная дата проверки позднее 1 числа четвертого месяца, следующего за отчетным "
              "периодом, за который представляется Расчет с Номером уточнения более «000», в том числе с Причиной "
              "уточнения, равной «002»,  разделы 2.5.1, 2.5.2. и разделы 6 должны отсутствовать.");
}

// The calculation's period is the one being reported on the check date; nothing when the database
// was lost before that could be looked up (the rules that need it are left out, and the loss is said).
std::optional<bool> PeriodIsCurrent(const CalcContext& calc) {
  std::optional<CurrentPeriod> current;
  try {
    current = CurrentReportingPeriod(calc.ctx, calc.CheckDate());
  } catch (const db::DbError&) {
    if (calc.ctx.fmDM == nullptr || !calc.ctx.fmDM->Lost()) throw;
    AddDatabaseLost(calc.ctx, calc.Title, calc.FileName, "отчетного периода файла " + BareFileName(calc.FileName));
    return std::nullopt;
  }
  if (!current) return false;
  const MultiArrayPtr facts = calc.ctx.PackageFacts->Lookup("РСВ");
  auto fact = [&](std::string_view key) {
    return fmt::StrToIntDef(AsString(facts ? facts->Lookup(key) : nullptr), 0);
  };
  return fact("ГОД") == current->year && fact("КВАРТАЛ") == current->code;
}

}  // namespace

void Section25(Run& run) {
  const std::optional<bool> current = PeriodIsCurrent(run.calc);
  ListedPacks packs(run);
  const xml::NodeList corrective = BelowSection2(run, kCorrective.Entries());
  if (!corrective.empty()) CorrectiveList(run, packs, corrective);
  else TotalsWithoutEntries(run, kCorrective);
  const xml::NodeList initial = BelowSection2(run, kInitial.Entries());
  Line114Rules(run, current, initial.size(), corrective.size());
  InitialList(run, packs, initial);
  if (initial.empty()) TotalsWithoutEntries(run, kInitial);
}

}  // namespace rovlak::calc::rsv2014
