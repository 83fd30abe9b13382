// The cross-sums that close a package check, in process. Stand-in checkers leave in the stores what
// the calculation, SZV-6-3 and inventory checkers leave there; by default all figures of the
// package agree and nothing is filed, and each case changes a figure or the shape of the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "check/package/CrossSums.h"
#include "check/package/Package.h"
#include "check/package/PackageState.h"
#include "engine/core/Context.h"
#include "engine/core/LoadedFile.h"
#include "personal/Stores.h"
#include "platform/text/text.h"
#include "rates/RateTable.h"
#include "tests/support/package_builder.h"
#include "tests/support/package_folder.h"

namespace rovlak::test {
namespace {

using namespace crosssums;
using Calc = CalculationBuilder;

// --- What the checks filed ------------------------------------------------------------------------

struct Filed {
  // Copied from the fields ZAGOLOVOK, TYP and TXT of a registry record. The level stays a string
  // because the cases compare it with "10", "20", "30" and "40" as filed.
  std::string title, level, text;
  // Parsed from CODEUPP. It is the key by which FiledFindings puts the records of different groups
  // back into one sequence.
  int number = 0;
};

// The findings of the call in filing order.
std::vector<Filed> FiledFindings(CheckContext& ctx) {
  // The registry keeps findings by group, so walking it yields all of one group before the next.
  // The records are gathered first and then sorted by their number, because the tests compare
  // ordered lists of rules.
  std::vector<Filed> all;
  const MultiArrayPtr& reg = ctx.ResultRegistry;
  for (int g = 0; g < reg->Count(); ++g) {
    const std::string group = reg->KeyAt(g).ToString();
    // These two groups are passed over before their records are read, so nothing in them counts as
    // a finding of the package or its persons.
    if (group == "SUMMARY" || group == "KLADR") continue;
    const MultiArrayPtr records = reg->ItemAt(g);
    // Groups are reached by position from 0, but the records inside a group by number from 1 up to
    // and including its CNT. The count sits in the same node as the records, under a string key.
    for (int n = 1; n <= records->Items("CNT")->AsInteger(); ++n) {
      const MultiArrayPtr r = records->Items(n);
      all.push_back({r->Items("ZAGOLOVOK")->AsString(), r->Items("TYP")->AsString(), r->Items("TXT")->AsString(),
                     std::stoi(r->Items("CODEUPP")->AsString())});
    }
  }
  // The sort is not stable, so the filing order is restored only as far as the numbers differ from
  // one another.
  std::sort(all.begin(), all.end(), [](const Filed& a, const Filed& b) { return a.number < b.number; });
  return all;
}

// The rules by a piece of text found in their message alone.
const std::pair<const char*, const char*> kRuleMarks[] = {
    {"documents", "Значение показателя « Количество документов"},
    {"inn", "ИНН страхователя должен совпадать в СЗВ 6-3"},
    {"kpp", "КПП страхователя должен совпадать в СЗВ 6-3"},
    {"payments<200", "физического лица» должно быть больше или равно показателям строки «200»"},
    {"payments=assessed", "«ООИ» сумма значений итоговых строк"},
    {"payments=200", "Показатель строки «200» РСВ-1 должен быть равен"},
    {"assessed=220", "должно равняться сумме значений строк «220» и «221»"},
    {"ooi<300", "По всем пачкам СЗВ-6-3 по категории"},
    {"ooiAssessed=320", "должно равняться  (допустимое расхождение"},
    {"ooi=assessed", "застрахованного лица «ООИ»: сумма значений итоговых строк"},
    {"ooi=300", "Сумма показателей строк «200» (только по страхователям"},
    {"full=201-203", "Сумма показателей строк «201», «202», «203» формы РСВ-1 должна быть равна"},
    {"notNr<lines", "кроме «НР», «ВЖНР» и «ВПНР» значение итоговой строки"},
    {"notNrBase", "кроме «НР», «ВЖНР» и «ВПНР»значение итоговой строки"},
    {"notNr=assessed", "за исключением \"НР\",\"ВЖНР\",\"ВПНР\""},
    {"nr<lines", "по категориям застрахованных лиц «НР», «ВЖНР» и «ВПНР» значение"},
    {"nrBase", "по категориям застрахованных лиц «НР», «ВЖНР» и «ВПНР»значение"},
    {"nr=assessed", "По всем формам СЗВ-6-3 по категориям ЗЛ «НР»"},
    {"regNumber", "Регистрационный номер страхователя должен совпадать"},
    {"innAdv", "ИНН страхователя должен совпадать в АДВ-6-2"},
    {"kppAdv", "КПП страхователя должен совпадать в АДВ-6-2"},
    {"year", "Год отчетного периода должен совпадать"},
    {"period", "Код отчетного периода должен совпадать"},
    {"accruedInsurance", "\"Начислено страховых взносов на страховую часть"},
    {"accruedFunded", "\"Начислено страховых взносов на накопительну часть"},
    {"paid2010Insurance", "АДВ 6-2  должно быть равно значению, полученному"},
    {"paid2010Funded", "Значение показателя «Уплачено» в графах"},
    {"dueInsurance", "строки 252 раздела 2 Расчета"},
    {"dueInsurance2013", "строки 252 раздела 2.1 Расчета"},
    {"dueFunded", "«Начислено» в графе  «Сумма страховых взносов на накопительную"},
    {"paidInsurance", "АДВ 6-2 должно быть равно (в пределах"},
    {"paidInsuranceAtMost", "АДВ 6-2 должно быть меньше или равно"},
    {"paidFunded", "«Уплачено» в графах  «Сумма страховых"},
    {"full64", "Сумма показателей граф 4, 5, 6 строк «201», «202», «203»"},
    {"notNr64<lines", "кроме «НР», «ВЖНР», «ВПНР» значение показателя"},
    {"notNrBase64", "кроме «НР», «ВЖНР» и «ВПНР»Значение строки"},
    {"notNr64=base", "кроме «НР», «ВЖНР» и «ВПНР» сумма значений строк"},
    {"nr64<lines", "«НР», «ВЖНР» и «ВПНР»  значение строки «Всего за последние три месяца отчетного периода, в т.ч.» "
                   "графы ««Сумма"},
    {"nrBase64", "«НР», «ВЖНР» и «ВПНР»  значение строки «Всего за последние три месяца отчетного периода, в т.ч.» "
                 "графы «В том числе"},
    {"nr64=base", "По всем формам СЗВ-6-4 по всем категориям ЗЛ сумма"},
    {"additional1", "в подпункте 1 пункта 1 статьи 27"},
    {"additional2", "в подпункте 2-18 пункта 1 статьи 27"},
    {"maximumBase", "не должна превышать"},
    {"accrual", "Сумма подграф «Начислено»"},
};

// The rules that fired, by name; a finding of the closing rules that no name marks, or any
// level-40 finding, shows as itself. Completeness findings are not the closing rules'.
std::vector<std::string> Fired(CheckContext& ctx) {
  // Turns the messages into short rule names so that a case can state its whole expected outcome
  // as a list. FindingOf relies on this list having one entry for each finding that passes the
  // filter below, in the same order.
  std::vector<std::string> names;
  for (const Filed& f : FiledFindings(ctx)) {
    // The closing rules are told by the words «при сверке» in their title. Level 40 is let through
    // whatever its title, so an unexpected finding of that level breaks the expected list instead
    // of vanishing.
    if (f.title.find("при сверке") == std::string::npos && f.level != "40") continue;
    std::vector<std::string> matching;
    // All marks are tried, without stopping at the first hit, so that an ambiguous mark shows up.
    // Some marks differ by a single blank, such as "nr<lines" and "nrBase" before and after
    // «значение», so the pieces of text must be kept to the character.
    for (const auto& [rule, mark] : kRuleMarks)
      if (f.text.find(mark) != std::string::npos) matching.push_back(rule);
    // A name is given only when exactly one mark fits. With none or with two the level and the
    // full text are listed, which no expected name equals, so the failing case prints the message
    // that needs a mark of its own.
    names.push_back(matching.size() == 1 ? matching[0] : f.level + ": " + f.text);
  }
  return names;
}

// --- A package whose figures agree -----------------------------------------------------------------

using Value = std::variant<double, int, std::string>;
// One figure and the place it is kept. The alternative held by the value decides which setter Put
// calls, so 30 is stored as an integer, 30.0 as a float and "2012" as a string.
struct Fact {
  Entry entry;
  Value value;
};

// Maps the store named in an entry to the tree of this context. ReportValues leaves the switch and
// is returned at the end, which also gives the function a result on every path.
MultiArrayPtr StoreOf(CheckContext& ctx, Store store) {
  switch (store) {
    case Store::PackageFacts: return ctx.PackageFacts;
    case Store::PaymentSums: return ctx.PaymentSums;
    case Store::Section6Totals: return ctx.Section6Totals;
    case Store::ReportValues: break;
  }
  return ctx.ReportValues;
}

// Writes one figure at the path of its entry, by assignment and not by addition. Putting another
// fact at the same path therefore replaces the earlier value, which is how a case's changes
// override the agreeing figures.
void Put(CheckContext& ctx, const Fact& f) {
  MultiArrayPtr node = StoreOf(ctx, f.entry.store);
  // Entries have up to four keys and leave the rest empty. Skipping the empty ones makes a shorter
  // entry end at a higher node, so Adv("ИНН") lands at АДВ, then ИНН of the package facts.
  for (std::string_view key : {f.entry.k1, f.entry.k2, f.entry.k3, f.entry.k4})
    if (!key.empty()) node = node->Items(key);
  // Exactly one of the three tests succeeds, since a variant holds one alternative at a time.
  if (const double* d = std::get_if<double>(&f.value)) node->SetAsFloat(*d);
  if (const int* i = std::get_if<int>(&f.value)) node->SetAsInteger(*i);
  if (const std::string* s = std::get_if<std::string>(&f.value)) node->SetAsString(*s);
}

const std::vector<Fact>& AgreeingFigures() {
  static const std::vector<Fact> facts = {
      // The calculation: identifiers, period, section 1.
      {Rsv("ГОД"), "2012"}, {Rsv("КВАРТАЛ"), "12"}, {Rsv("КОРРЕКТИРОВКА"), 0},
      {Rsv("РЕГНОМЕР"), "087-001-000001"}, {Rsv("ИНН"), "7701000001"}, {Rsv("КПП"), "770101001"},
      {Rsv("КоличествоЗЛ"), 30.0}, {Rsv("114"), 56000.0}, {Rsv("114", "3"), 44000.0}, {Rsv("114", "4"), 12000.0},
      {Rsv("120", "3"), 0.0}, {Rsv("120", "4"), 0.0}, {Rsv("UPLATA", "3"), 40000.0}, {Rsv("UPLATA", "4"), 11000.0},
      {Line("114", "3"), 44000.0}, {Line("114", "4"), 12000.0}, {Line("120", "4"), 0.0},
      // Its 2010-2011 figures: tariff 03 apart.
      {Rsv("200SVERKA"), 250000.0}, {Rsv("220SVERKA"), 250000.0}, {Rsv("200"), 250000.0}, {Rsv("210"), 0.0},
      {Rsv("216"), 0.0}, {Rsv("300SVERKA"), 50000.0}, {Rsv("320SVERKA"), 50000.0}, {Rsv("300"), 50000.0},
      {Rsv("310"), 0.0}, {Rsv("316"), 0.0},
      // Its subsections 2.1: payments, by tariff group, and the base.
      {Line("201", "3", "sum"), 300000.0}, {Line("201", "sum"), 300000.0}, {Line("201", "NR"), 200000.0},
      {Line("201", "NotNR"), 100000.0}, {Line("240", "NR"), 200000.0}, {Line("240", "NotNR"), 100000.0},
      // The SZV-6-3 (and SZV-6-4) packs.
      {Paid("DOCCOUNT"), 30}, {Paid("ИНН"), "7701000001"}, {Paid("КПП"), "770101001"}, {Paid("sumZarp"), 250000.0},
      {Paid("sumVznos"), 250000.0}, {Paid("sumZarp", "ООИ"), 50000.0}, {Paid("sumVznos", "ООИ"), 50000.0},
      {Paid("sumZarpFull"), 300000.0}, {Paid("sumZarpNR"), 200000.0}, {Paid("sumVznosNR"), 200000.0},
      {Paid("sumZarpNotNR"), 100000.0}, {Paid("sumVznosNotNR"), 100000.0},
      // The inventory.
      {Adv("РЕГНОМЕР"), "087-001-000001"}, {Adv("ИНН"), "7701000001"}, {Adv("КПП"), "770101001"},
      {Adv("ГОД"), "2012"}, {Adv("КВАРТАЛ"), "4"}, {Adv("КоличествоЗЛ"), 30}, {Adv("КОЛКАТ", "ИСХ"), 2},
      {Adv("НАЧИСЛЕННО", "СТРАХОВАЯ"), 44000.0}, {Adv("НАЧИСЛЕННО", "НАКОП"), 12000.0},
      {Adv("НАЧСВЕРКА", "СТРАХОВАЯ"), 44000.0}, {Adv("НАЧСВЕРКА", "НАКОП"), 12000.0},
      {Adv("УПЛАЧЕНО", "СТРАХОВАЯ"), 40000.0}, {Adv("УПЛАЧЕНО", "НАКОП"), 11000.0},
  };
  return facts;
}

// Describes one case by its differences from an agreeing 2012 package with one SZV-6-3 pack and an
// inventory. The cases use designated initializers, which must follow the order of declaration, so
// a moved field breaks them at compile time.
struct Package {
  // The root element of the calculation file, which decides whether the rules of 2010, 2012 or
  // 2013 are applied. It does not alter the year in the facts, which stays "2012" unless a change
  // sets it.
  const char* root = Calc::k2012;
  // Written after the agreeing figures, so a fact here overrides the one with the same path and a
  // fact with a new path is added.
  std::vector<Fact> changes{};
  // Goes to HasOtherTariffs. When false, the rules for payers outside the general tariff are
  // expected to stay silent even if their figures differ.
  bool otherTariffs = true;
  // Goes to CurrentTariffCode. With "01" the paid insurance share of the inventory may not exceed
  // the calculation's, while with "00" it must equal it within the tolerance.
  const char* tariffCode = "01";
  int szv63Packs = 1;
  bool inventory = true, inventoryPasses = true;
  bool failingSchema = false;   // the calculation fails its schema
  const char* secondCalc = nullptr;  // another calculation in the folder
  bool spv1 = false;            // an SPV-1 pack in the folder
};

// One check of a package in a fresh context: the names of the closing rules that fired.
class PackageCheck {
 public:
  PackageCheck() { ctx.AppDir = std::string(ROVLAK_APP_DIR) + "/"; }

  std::vector<std::string> Run(const Package& p) {
    PackageFolder folder;
    Calc calculation(p.root);
    // An element unknown to the schema is enough to make the calculation fail it. The figures of
    // the case are untouched, so a silent result is due to the schema alone.
    if (p.failingSchema) calculation.InsertAfter(p.root, "НЕИЗВЕСТНЫЙ_ЭЛЕМЕНТ");
    const std::string report = folder.Add(calculation);
    // Each kind of file has its own range of pack numbers: 1 to 10 packs take 10 to 19, and the
    // inventory, the second calculation and the SPV-1 pack take 20, 30 and 40. An eleventh pack
    // would get the inventory's number.
    for (int i = 0; i < p.szv63Packs; ++i) folder.Add(Szv63PackBuilder().PackNumbers(10 + i, 0));
    if (p.inventory) folder.Add(InventoryBuilder().PackNumbers(20, 0));
    if (p.secondCalc) folder.Add(Calc(p.secondCalc).PackNumbers(30, 0));
    if (p.spv1) folder.Add(Szv61PackBuilder().FormKind("СПВ-1").PackNumbers(40, 0));

    // Each stand-in writes the figures of the stores its checker writes; PaymentSums by the packs'
    // and again by the inventory's, after the package's reset.
    const auto write = [&p](CheckContext& c, bool (*mine)(const Entry&)) {
      // The order of the two lists matters: the agreeing figures come first and the changes of the
      // case replace them. The predicate narrows both lists to the stores of one checker, so a
      // change appears only if the checker that owns its store is run.
      for (const std::vector<Fact>* list : {&AgreeingFigures(), &p.changes})
        for (const Fact& f : *list)
          if (mine(f.entry)) Put(c, f);
    };
    PackageCheckers standIns;
    standIns.calc2010 = standIns.calc2012 = standIns.calc2013 = [&](CheckContext& c, const PackageFileArg&) {
      write(c, [](const Entry& e) {
        // PackageFacts is shared between two checkers and split by its first key: «РСВ» belongs to
        // the calculation and «АДВ» to the inventory.
        return e.store == Store::ReportValues || (e.store == Store::PackageFacts && e.k1 == "РСВ");
      });
      // These two are members of the context and not entries of a store, so no fact can set them.
      // They are set only when the calculation is really run, as its figures are.
      c.HasOtherTariffs = p.otherTariffs;
      c.CurrentTariffCode = p.tariffCode;
    };
    // Runs once for each pack. The totals are assigned and not summed, so several packs leave the
    // same 30 documents and 300000 of payments as one.
    standIns.szv63 = [&](CheckContext& c, const PackageFileArg&) {
      write(c, [](const Entry& e) { return e.store == Store::PaymentSums; });
    };
    standIns.inventory = [&](CheckContext& c, const PackageFileArg&) {
      write(c, [](const Entry& e) {
        return e.store == Store::PaymentSums || (e.store == Store::PackageFacts && e.k1 == "АДВ");
      });
      return p.inventoryPasses;
    };
    standIns.spv1 = [](CheckContext&, const PackageFileArg&) {};
    // The file is loaded under the path as written, before the call. The check is given that path
    // in upper case, a spelling that need not exist on a case-sensitive file system.
    LoadedFile file(report);
    EXPECT_TRUE(file.Load());
    CheckPackage(ctx, {text::UpperCase(report), file}, standIns);
    return Fired(ctx);
  }

  // Open to the tests, which read the stores and findings after Run has returned and its folder is
  // gone.
  CheckContext ctx;
};

using Names = std::vector<std::string>;

// The expected names are compared as an ordered list, so a case fixes which rules fire, that no
// others do, and the order in which they are filed.
struct Case {
  const char* what;
  Package package;
  Names expected;
};

// Each case gets its own PackageCheck, because stores and findings would otherwise carry over to
// the next one. A mismatch does not stop the loop, and the trace names the case it belongs to.
void RunCases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageCheck check;
    EXPECT_EQ(check.Run(c.package), c.expected);
  }
}


// --- The gates --------------------------------------------------------------------------------------

constexpr Fact kFewerDocuments{Paid("DOCCOUNT"), 29};
// Together with the 29 documents against 30 insured persons this works as a probe. The documents
// rule belongs to the block of the SZV-6-3 packs and this one to the block of the inventory, so
// the names that fire show which blocks ran.
const Fact kOtherInventoryInn{Adv("ИНН"), "7701000002"};

// Most cases plant a discrepancy for one or both blocks and vary the shape of the package around
// it. An empty list then means that a block was skipped, not that its figures agreed; the first
// three cases are the ones where everything agrees.
TEST(CrossSums, EachBlockRunsOnlyForACheckedCalculationOfItsPackage) {
  RunCases({
      {"an agreeing 2012 package", {}, {}},
      {"an agreeing 2010-2011 package", {.root = Calc::k2010}, {}},
      {"an agreeing 2013 package", {.root = Calc::k2013}, {}},
      {"a 2012 calculation: its SZV-6-3 packs and its inventory", {.changes = {kFewerDocuments, kOtherInventoryInn}},
       {"documents", "innAdv"}},
      {"a 2013 calculation: not against SZV-6-3 packs", {.root = Calc::k2013, .changes = {kFewerDocuments}}, {}},
      {"without an inventory, the SZV-6-3 packs all the same", {.changes = {kFewerDocuments}, .inventory = false},
       {"documents"}},
      {"calculations of 2010-2011 and 2012",
       {.changes = {kFewerDocuments, kOtherInventoryInn}, .secondCalc = Calc::k2010}, {}},
      // A 2013 calculation beside does not count for the SZV-6-3 packs, but makes two for the inventory.
      {"calculations of 2012 and 2013",
       {.changes = {kFewerDocuments, kOtherInventoryInn}, .secondCalc = Calc::k2013}, {"documents"}},
      {"a calculation failing its schema", {.changes = {kFewerDocuments, kOtherInventoryInn}, .failingSchema = true},
       {}},
      // Beside an SPV-1 pack the calculation is not run: nothing it would leave can be compared.
      {"an SPV-1 pack beside a 2012 calculation and an SZV-6-3 pack",
       {.changes = {kFewerDocuments}, .inventory = false, .spv1 = true}, {}},
      {"an inventory failing its schema", {.changes = {kOtherInventoryInn}, .inventoryPasses = false}, {}},
  });
}

// --- Against the SZV-6-3 packs -------------------------------------------------------------------------

TEST(CrossSums, HeadcountAndIdentifiersOfTheSzv63Packs) {
  // The headcount rule works one way: 29 documents for 30 persons are reported, 31 are not. Blanks
  // around the KPP are ignored here, unlike in the comparison with the inventory, where one
  // trailing blank is a difference.
  RunCases({
      {"fewer documents than insured persons", {.changes = {kFewerDocuments}}, {"documents"}},
      {"more documents than insured persons", {.changes = {{Paid("DOCCOUNT"), 31}}}, {}},
      {"another INN", {.changes = {{Paid("ИНН"), "7701000002"}}}, {"inn"}},
      {"another KPP", {.changes = {{Paid("КПП"), "770101002"}}}, {"kpp"}},
      {"the KPP between blanks", {.changes = {{Paid("КПП"), " 770101001 "}}}, {}},
  });
}

// The packs give twelve digits and the calculation and inventory ten. No rule fires because the
// check pads a ten-digit INN with two zeros in front, so "7701000001" becomes "007701000001".
TEST(CrossSums, TenDigitInnsAreComparedWithTheirLeadingZeros) {
  PackageCheck check;
  EXPECT_EQ(check.Run({.changes = {{Paid("ИНН"), "007701000001"}}}), Names{});
  // The padded form is also written back to the stores, here and for the inventory, so code that
  // reads an INN after the check sees twelve digits.
  EXPECT_EQ(check.ctx.PackageFacts->Items("РСВ")->Items("ИНН")->AsString(), "007701000001");
  EXPECT_EQ(check.ctx.PackageFacts->Items("АДВ")->Items("ИНН")->AsString(), "007701000001");
  EXPECT_EQ(check.ctx.PaymentSums->Items("ИНН")->AsString(), "007701000001");
}

TEST(CrossSums, Szv63TotalsOfA2010Calculation) {
  // Fixes the root element so that a case lists only its figures. The keys ending in SVERKA and
  // the plain line keys are separate facts, which lets one rule be moved without its neighbour.
  const auto c2010 = [](std::vector<Fact> changes) { return Package{.root = Calc::k2010, .changes = changes}; };
  RunCases({
      {"line 200 net 4.01 above the payments", c2010({{Rsv("200SVERKA"), 250004.01}}), {"payments<200"}},
      {"line 200 net 3.99 above the payments", c2010({{Rsv("200SVERKA"), 250003.99}}), {}},
      {"payments and assessed 0.002 apart", c2010({{Paid("sumVznos"), 249999.998}}), {"payments=assessed"}},
      {"payments and assessed 0.0009 apart", c2010({{Paid("sumVznos"), 249999.9991}}), {}},
      {"payments and assessed apart with line 210", c2010({{Paid("sumVznos"), 249999.998}, {Rsv("210"), 1.0}}), {}},
      {"line 200 4.01 above the payments", c2010({{Rsv("200"), 250004.01}}), {"payments=200"}},
      {"line 200 3.99 below the payments", c2010({{Rsv("200"), 249996.01}}), {}},
      {"lines 220 and 221 4.01 below the assessed", c2010({{Rsv("220SVERKA"), 249995.99}}), {"assessed=220"}},
      {"lines 220 and 221 3.99 below the assessed", c2010({{Rsv("220SVERKA"), 249996.01}}), {}},
      {"ООИ: line 300 net 4.01 above the payments", c2010({{Rsv("300SVERKA"), 50004.01}}), {"ooi<300"}},
      {"ООИ: line 300 net 3.99 above the payments", c2010({{Rsv("300SVERKA"), 50003.99}}), {}},
      {"ООИ: lines 320 and 321 4.01 above the assessed", c2010({{Rsv("320SVERKA"), 50004.01}}), {"ooiAssessed=320"}},
      {"ООИ: lines 320 and 321 3.99 above the assessed", c2010({{Rsv("320SVERKA"), 50003.99}}), {}},
      {"ООИ: payments and assessed 0.002 apart", c2010({{Paid("sumVznos", "ООИ"), 49999.998}}), {"ooi=assessed"}},
      {"ООИ: payments and assessed apart with line 316",
       c2010({{Paid("sumVznos", "ООИ"), 49999.998}, {Rsv("316"), 2.0}}), {}},
      {"ООИ: line 300 4.01 below the payments", c2010({{Rsv("300"), 49995.99}}), {"ooi=300"}},
      {"ООИ: line 300 3.99 below the payments", c2010({{Rsv("300"), 49996.01}}), {}},
  });
}

// The rules run in two parallel sets, for the general tariff and for the others. Only the second
// set depends on otherTariffs, so its cases are repeated with the flag off, while the lines of the
// general tariff are still compared then.
TEST(CrossSums, Szv63TotalsOfA2012Calculation) {
  const Fact notNrLines{Line("201", "NotNR"), 100004.01};
  // 0.002 below the payments of 100000. This breaks the equality inside the packs but stays well
  // within the 4 roubles of the base rule, so a single name is expected.
  const Fact notNrAssessed{Paid("sumVznosNotNR"), 99999.998};
  RunCases({
      {"lines 201 to 203 0.002 off", {.changes = {{Line("201", "3", "sum"), 300000.002}}}, {"full=201-203"}},
      {"lines 201 to 203 0.0009 off", {.changes = {{Line("201", "3", "sum"), 300000.0009}}}, {}},
      {"other tariffs: lines 4.01 above the payments", {.changes = {notNrLines}}, {"notNr<lines"}},
      {"other tariffs: lines 3.99 above the payments", {.changes = {{Line("201", "NotNR"), 100003.99}}}, {}},
      {"other tariffs: none in the calculation", {.changes = {notNrLines}, .otherTariffs = false}, {}},
      {"other tariffs: line 120 of 0.25 and 0.25 rounds to 0",
       {.changes = {notNrLines, {Rsv("120", "3"), 0.25}, {Rsv("120", "4"), 0.25}}}, {"notNr<lines"}},
      {"other tariffs: line 120 of 1.5 rounds to 2", {.changes = {notNrLines, {Rsv("120", "3"), 1.5}}}, {}},
      {"other tariffs: base 4.01 off", {.changes = {{Line("240", "NotNR"), 100004.01}}}, {"notNrBase"}},
      {"other tariffs: base 3.99 off", {.changes = {{Line("240", "NotNR"), 100003.99}}}, {}},
      {"other tariffs: base off, none in the calculation",
       {.changes = {{Line("240", "NotNR"), 100004.01}}, .otherTariffs = false}, {}},
      {"other tariffs: payments and assessed 0.002 apart", {.changes = {notNrAssessed}}, {"notNr=assessed"}},
      {"other tariffs: payments and assessed 0.0009 apart", {.changes = {{Paid("sumVznosNotNR"), 99999.9991}}}, {}},
      {"other tariffs: apart with line 211", {.changes = {notNrAssessed, {Line("211", "NotNR"), 5.0}}}, {}},
      {"other tariffs: apart, none in the calculation", {.changes = {notNrAssessed}, .otherTariffs = false}, {}},
      {"general tariff: lines 4.01 above the payments", {.changes = {{Line("201", "NR"), 200004.01}}}, {"nr<lines"}},
      {"general tariff: lines 3.99 above the payments", {.changes = {{Line("201", "NR"), 200003.99}}}, {}},
      {"general tariff: lines above the payments, no other tariffs",
       {.changes = {{Line("201", "NR"), 200004.01}}, .otherTariffs = false}, {"nr<lines"}},
      {"general tariff: lines above the payments with line 120",
       {.changes = {{Line("201", "NR"), 200004.01}, {Rsv("120", "4"), 3.0}}}, {}},
      {"general tariff: base 4.01 off", {.changes = {{Line("240", "NR"), 200004.01}}}, {"nrBase"}},
      {"general tariff: base 3.99 off", {.changes = {{Line("240", "NR"), 200003.99}}}, {}},
      {"general tariff: payments and assessed 0.002 apart", {.changes = {{Paid("sumVznosNR"), 199999.998}}},
       {"nr=assessed"}},
      {"general tariff: payments and assessed 0.0009 apart", {.changes = {{Paid("sumVznosNR"), 199999.9991}}}, {}},
      {"general tariff: apart with line 221",
       {.changes = {{Paid("sumVznosNR"), 199999.998}, {Line("221", "NR"), 1.0}}}, {}},
  });
}

// --- Against the inventory and the SZV-6-4 packs -----------------------------------------------------

TEST(CrossSums, IdentifiersAndPeriodOfTheInventory) {
  // The calculation counts months and the inventory quarters, so "09" matches "3" and "12" matches
  // "4". In the last case the quarter and the accrued share are wrong too, yet the KPP alone is
  // reported, because for the year 2010 the comparison ends with the identifiers.
  RunCases({
      {"another registration number", {.changes = {{Adv("РЕГНОМЕР"), "087-001-000002"}}}, {"regNumber"}},
      {"another INN", {.changes = {kOtherInventoryInn}}, {"innAdv"}},
      {"a KPP with a blank", {.changes = {{Adv("КПП"), "770101001 "}}}, {"kppAdv"}},
      {"another year", {.changes = {{Adv("ГОД"), "2013"}}}, {"year"}},
      {"nine months and the third quarter", {.changes = {{Rsv("КВАРТАЛ"), "09"}, {Adv("КВАРТАЛ"), "3"}}}, {}},
      {"nine months and the second quarter", {.changes = {{Rsv("КВАРТАЛ"), "09"}, {Adv("КВАРТАЛ"), "2"}}},
       {"period"}},
      {"an inventory of 2010: its identifiers alone",
       {.changes = {{Rsv("ГОД"), "2010"}, {Adv("ГОД"), "2010"}, {Adv("КВАРТАЛ"), "2"}, {Adv("КПП"), "770101002"},
                    {Adv("НАЧСВЕРКА", "СТРАХОВАЯ"), 1.0}}},
       {"kppAdv"}},
  });
}

TEST(CrossSums, ContributionsOfA2012CalculationAgainstTheInventory) {
  // 1.01 above the calculation's 40000, just over the 1 rouble allowed. The same surplus fires a
  // differently worded rule depending on the tariff code.
  const Fact paidMore{Adv("УПЛАЧЕНО", "СТРАХОВАЯ"), 40001.01};
  RunCases({
      // Thirty insured persons: 0.451.
      {"accrued insurance share 0.46 off", {.changes = {{Adv("НАЧСВЕРКА", "СТРАХОВАЯ"), 44000.46}}}, {"dueInsurance"}},
      {"accrued insurance share 0.45 off", {.changes = {{Adv("НАЧСВЕРКА", "СТРАХОВАЯ"), 44000.45}}}, {}},
      {"line 252 less the accrued insurance share", {.changes = {{Line("252", "5", "sum"), 100.0}}}, {"dueInsurance"}},
      {"accrued funded share 0.46 off", {.changes = {{Adv("НАЧСВЕРКА", "НАКОП"), 11999.54}}}, {"dueFunded"}},
      {"paid 1.01 more, no subsection read", {.changes = {paidMore}, .tariffCode = "00"}, {"paidInsurance"}},
      {"paid 1.01 less, no subsection read",
       {.changes = {{Adv("УПЛАЧЕНО", "СТРАХОВАЯ"), 39998.99}}, .tariffCode = "00"}, {"paidInsurance"}},
      {"paid 0.99 more, no subsection read",
       {.changes = {{Adv("УПЛАЧЕНО", "СТРАХОВАЯ"), 40000.99}}, .tariffCode = "00"}, {}},
      {"paid 1.01 more, a subsection read", {.changes = {paidMore}}, {"paidInsuranceAtMost"}},
      {"paid 1.01 less, a subsection read", {.changes = {{Adv("УПЛАЧЕНО", "СТРАХОВАЯ"), 39998.99}}}, {}},
      {"paid more in a later quarter with line 120", {.changes = {paidMore, {Rsv("120", "3"), 5.0}}}, {}},
      {"paid more in the first quarter with line 120",
       {.changes = {paidMore, {Rsv("120", "3"), 5.0}, {Rsv("КВАРТАЛ"), "03"}, {Adv("КВАРТАЛ"), "1"}}},
       {"paidInsuranceAtMost"}},
      {"paid funded share 1.01 off", {.changes = {{Adv("УПЛАЧЕНО", "НАКОП"), 11001.01}}}, {"paidFunded"}},
      // Line 120 of the funded share is taken again from section 1 before the payments.
      {"paid funded share off with line 120 in section 1",
       {.changes = {{Adv("УПЛАЧЕНО", "НАКОП"), 11001.01}, {Line("120", "4"), 3.0}}}, {}},
      {"paid funded share off with line 120 in the facts alone",
       {.changes = {{Adv("УПЛАЧЕНО", "НАКОП"), 11001.01}, {Rsv("120", "4"), 3.0}}}, {"paidFunded"}},
  });
}

// Here the allowance grows with the category lines of the inventory, 1 rouble for each and a
// margin of 0.001. With the two lines of the agreeing figures 44002 passes against 44000 and
// 44002.01 does not. The accruals come from НАЧИСЛЕННО, where the later calculations use
// НАЧСВЕРКА.
TEST(CrossSums, ContributionsOfA2010CalculationAgainstTheInventory) {
  const auto c2010 = [](std::vector<Fact> changes) { return Package{.root = Calc::k2010, .changes = changes}; };
  RunCases({
      // Two category lines: 2.001.
      {"accrued insurance share 2.01 off", c2010({{Adv("НАЧИСЛЕННО", "СТРАХОВАЯ"), 44002.01}}), {"accruedInsurance"}},
      {"accrued insurance share 2 off", c2010({{Adv("НАЧИСЛЕННО", "СТРАХОВАЯ"), 44002.0}}), {}},
      {"accrued funded share 2.01 off", c2010({{Adv("НАЧИСЛЕННО", "НАКОП"), 11997.99}}), {"accruedFunded"}},
      {"paid insurance share 2.01 off", c2010({{Adv("УПЛАЧЕНО", "СТРАХОВАЯ"), 40002.01}}), {"paid2010Insurance"}},
      {"paid insurance share off with line 120",
       c2010({{Adv("УПЛАЧЕНО", "СТРАХОВАЯ"), 40002.01}, {Rsv("120", "3"), 1.0}}), {}},
      {"paid funded share 2.01 off", c2010({{Adv("УПЛАЧЕНО", "НАКОП"), 11002.01}}), {"paid2010Funded"}},
  });
}

// The SZV-6-4 rules allow 1 rouble against the lines and the base where the SZV-6-3 rules allow 4.
// An additional-tariff figure present on one side alone is reported at 0.002, since the absent
// side counts as zero.
TEST(CrossSums, A2013CalculationAgainstTheInventoryAndItsSzv64Packs) {
  // Sets the tariff code to "00", so the paid insurance share is held to equality and
  // "paidInsurance" is expected, not the "at most" form.
  const auto c2013 = [](std::vector<Fact> changes, bool otherTariffs = true) {
    return Package{.root = Calc::k2013, .changes = changes, .otherTariffs = otherTariffs, .tariffCode = "00"};
  };
  RunCases({
      {"accrued insurance share 0.46 off", c2013({{Adv("НАЧСВЕРКА", "СТРАХОВАЯ"), 44000.46}}), {"dueInsurance2013"}},
      {"paid insurance share 1.01 off", c2013({{Adv("УПЛАЧЕНО", "СТРАХОВАЯ"), 40001.01}}), {"paidInsurance"}},
      {"payments 0.002 off lines 201 to 203", c2013({{Paid("sumZarpFull"), 300000.002}}), {"full64"}},
      {"other tariffs: lines 1.01 above the payments", c2013({{Line("201", "NotNR"), 100001.01}}), {"notNr64<lines"}},
      {"other tariffs: lines 0.99 above the payments", c2013({{Line("201", "NotNR"), 100000.99}}), {}},
      {"other tariffs: base 1.01 off", c2013({{Line("240", "NotNR"), 100001.01}}), {"notNrBase64"}},
      {"other tariffs: payments and base 0.002 apart", c2013({{Paid("sumVznosSverhNotNR"), 0.002}}),
       {"notNr64=base"}},
      {"only the general tariff",
       c2013({{Line("201", "NotNR"), 100001.01},
              {Line("240", "NotNR"), 100001.01},
              {Paid("sumVznosSverhNotNR"), 0.002}},
             false),
       {}},
      {"general tariff: lines 1.01 above the payments", c2013({{Line("201", "NR"), 200001.01}}), {"nr64<lines"}},
      {"general tariff: base 1.01 off", c2013({{Line("240", "NR"), 199998.99}}), {"nrBase64"}},
      {"general tariff: payments and base 0.002 apart", c2013({{Paid("sumVznosSverhNR"), 0.002}}), {"nr64=base"}},
      {"general tariff: apart with line 213",
       c2013({{Paid("sumVznosSverhNR"), 0.002}, {Line("213", "NR"), 0.5}, {Line("201", "NR"), 200000.5}}), {}},
      {"additional tariff of line 283", c2013({{Paid("sumVznosDop1"), 0.002}}), {"additional1"}},
      {"additional tariff of line 293", c2013({{Line("293", "sum"), 0.002}}), {"additional2"}},
  });
}

// --- Texts ---------------------------------------------------------------------------------------------

// The finding of a rule, by its name.
Filed FindingOf(CheckContext& ctx, const std::string& rule) {
  // Fired keeps names but drops texts, so the findings are filtered a second time and matched to
  // the names by position. The condition below must stay the same as the filter in Fired,
  // otherwise a name would be paired with another rule's text.
  const std::vector<std::string> names = Fired(ctx);
  std::vector<Filed> closing;
  for (const Filed& f : FiledFindings(ctx))
    if (f.title.find("при сверке") != std::string::npos || f.level == "40") closing.push_back(f);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == rule) return closing[i];
  // Records the failure without stopping the test. The empty finding returned then fails the
  // comparisons of title, level and text as well, and the remaining rules are still examined.
  ADD_FAILURE() << "no finding " << rule;
  return {};
}

// Three packages are broken in several places at once, and the full wording of selected findings
// is compared, including blanks and the form of the numbers. Amounts are not written alike
// everywhere: one message shows "40001,50" beside "40000", another "40010,00" beside "40000,00", a
// third "44000,5".
TEST(CrossSums, TextsTitlesAndLevels) {
  struct Expected {
    const char* rule;
    const char* title;
    const char* level;
    std::string text;
  };
  PackageCheck c2012, c2010, c2013;
  // The assessed sum of 99999.5 is half a rouble below the payments and below the base. That
  // breaks the equality inside the packs but not the base rule with its 4 roubles, so these four
  // changes give four findings.
  c2012.Run({.changes = {kFewerDocuments, {Paid("sumVznosNotNR"), 99999.5}, {Adv("РЕГНОМЕР"), "087-001-000002"},
                         {Adv("УПЛАЧЕНО", "СТРАХОВАЯ"), 40001.5}}});
  c2010.Run({.root = Calc::k2010, .changes = {{Rsv("200SVERKA"), 250010.0}, {Adv("УПЛАЧЕНО", "СТРАХОВАЯ"), 40010.0}}});
  // The 0.5 over the limit is added to the assessed 100000, which is why the message shows
  // 100000,5 against the base of 100010. The same half rouble also breaks the equality of payments
  // and base, hence a third name in the list at the end of the test.
  c2013.Run({.root = Calc::k2013,
             .changes = {{Adv("НАЧСВЕРКА", "СТРАХОВАЯ"), 44000.5}, {Paid("sumVznosSverhNotNR"), 0.5},
                         {Line("240", "NotNR"), 100010.0}}});
  const std::pair<PackageCheck*, Expected> expected[] = {
      {&c2012,
       {"documents", "Предупреждение при сверке СЗВ 6-3 и РСВ-1", "20",
        "Значение показателя « Количество документов в пачке», суммарно по всем Описям АДВ 6-4 по "
        "страхователю должно быть больше или  равно значению показателя  «Количество застрахованных лиц»  "
        "Расчета по начисленным и уплаченным страховым взносам  РСВ-1 указано в РСВ1:30. Значение в СЗВ 6-3: "
        "29"}},
      {&c2012,
       {"notNr=assessed", "Ошибка при сверке СЗВ 6-3 и РСВ-1", "30",
        "По всем формам СЗВ-6-3 по всем категориям ЗЛ, за исключением \"НР\",\"ВЖНР\",\"ВПНР\" сумма "
        "значений итоговых строк в графе «Сумма выплат и иных вознаграждений, начисленных в пользу "
        "физического лица» должна быть равна сумме значений итоговых строк в графе «Из них на которые "
        "начислены страховые взносы на обязательное пенсионное страхование» при условии, что показатели "
        "строки «211», «212», «213», «221», «222», «223», «231», «232» и «233»  формы РСВ-1 за календарный "
        "год равны нулю (при наличии в форме РСВ-1 нескольких Разделов 2 оцениваются  строки «211», «212», "
        "«213», «221», «222», «223», «231», «232» и «233»  каждого из Разделов 2 формы РСВ-1, за исключением "
        "разделов с кодами 01, 52, 53).Из них на которые начислены страховые взносы в СЗВ 6-3:99999,5,Сумма "
        "выплат и иных вознаграждений в СЗВ 6-3:100000"}},
      {&c2012,
       {"regNumber", "Ошибка при сверке АДВ 6-2 и РСВ-1", "30",
        "Регистрационный номер страхователя должен совпадать в АДВ-6-2 и РСВ-1."}},
      {&c2012,
       {"paidInsuranceAtMost", "Ошибка при сверке АДВ-6-2 и РСВ-1", "30",
        "Значение показателя  «Уплачено» в графе  «Сумма страховых взносов на страховую часть  трудовой "
        "пенсии» строки «Итого по страхователю» раздела «Сведения об исходных сведениях» Описи сведений АДВ "
        "6-2 должно быть меньше или равно (в пределах значения равного 1 руб) значению, полученному по "
        "следующей формуле: - для 1 квартала  строка 144   «Уплачено с начала расчетного  периода» по графе "
        "3 Раздела 1 Расчета (РСВ-1) минус строка 150 «Остаток страховых взносов, подлежащих уплате на конец "
        "отчетного периода» по графе 3 со знаком (-) переплата в абсолютной величине плюс строка 100  "
        "«Остаток страховых взносов, подлежащих уплате на начало расчетного периода» по графе 3 со знаком(-) "
        "переплата в абсолютной величине.  - для второго и последующих кварталов, вместо строки 100 в "
        "формуле расчета уплаты РСВ-1 для сверки необходимо использовать выражение: (стр 110 - стр 114) - "
        "(стр 140 - стр 144 - стр 100). Значения показателей строки 150 и 100 со знаком (+) задолженность в "
        "расчете не участвуют.Уплачено по данным АДВ 6-2:40001,50,Уплата по данным РСВ-1:40000"}},
      {&c2010,
       {"payments<200", "Ошибка при сверке СЗВ 6-3 и РСВ-1", "30",
        "По всем формам СЗВ-6-3 по всем категориям ЗЛ, за исключением категории застрахованного лица «ООИ» "
        "значение итоговой строки показателя «Сумма выплат и иных вознаграждений, начисленных в пользу "
        "физического лица» должно быть больше или равно показателям строки «200» РСВ-1 за календарный год, "
        "уменьшенной на показатели строк 210, 214, 215, 216 РСВ-1, определяется по всем тарифам, кроме "
        "тарифа «03» в разделе 2 РСВ-1, указано в РСВ1:250010. Значение в СЗВ 6-3: 250000"}},
      {&c2010,
       {"paid2010Insurance", "Ошибка при сверке АДВ-6-2 и РСВ-1", "30",
        "Значение показателя  «Уплачено» в графе  «Сумма страховых взносов на страховую часть  трудовой "
        "пенсии» строки «Итого по страхователю» раздела «Сведения об исходных сведениях» Описи сведений АДВ "
        "6-2  должно быть равно значению, полученному по следующей формуле: строка 144   «Уплачено итого за "
        "последние три месяца» по графе 3 Раздела 1 Расчета (РСВ-1) минус строка 150 «Остаток страховых "
        "взносов, подлежащих уплате на конец отчетного периода» по графе 3 со знаком (-) переплата в "
        "абсолютной величине плюс строка 100  «Остаток страховых взносов, подлежащих уплате на начало "
        "расчетного периода» по графе 3 со знаком (-) переплата в абсолютной величине. Значения показателей "
        "строки 150 и 100 со знаком (+) задолженность в расчете не участвуют. Для второго и последующих "
        "кварталов, вместо стр 100 в формуле расчета уплаты РСВ-1 для сверки необходимо использовать "
        "выражение: (стр 110 - стр 114) - (стр 140 - стр 144 - стр 100). Уплачено по данным АДВ "
        "6-2:40010,00,Уплата по данным РСВ-1:40000,00"}},
      {&c2013,
       {"dueInsurance2013", "Ошибка при сверке АДВ-6-2 и РСВ-1", "30",
        "Значение показателя  «Начислено» в графе «Сумма страховых взносов на страховую часть  трудовой "
        "пенсии», строки «Итого по страхователю»  раздела «Сведения об исходных сведениях» Описи сведений "
        "АДВ 6-2,  уменьшенное на  значения соответствующих показателей строки с кодом категории "
        "застрахованного лица «ЧЭС», «ВЖЭС» и «ВПЭС»,  должно быть  равно (в пределах значения равного 1,5 "
        "копейки, умноженное на количество застрахованных лиц)    значению показателя  строки 114   «Итого "
        "подлежит уплате за последние 3 месяца (сумма строк 111+112+113)» » по графе 3  Раздела 1 Расчета по "
        "начисленным и уплаченным страховым взносам РСВ-1 уменьшенного на сумму значений граф 4, 5 и 6 "
        "строки 252 раздела 2.1 Расчета по начисленным и уплаченным страховым взносам (РСВ-1) . При наличие "
        "нескольких  Разделов 2 в РСВ-1 участвуют значения граф 4,5 и 6 строки 252 каждого из "
        "разделов.Начислено в АДВ 6-2:44000,5,Начислено в РСВ-1:44000"}},
      {&c2013,
       {"notNrBase64", "Ошибка при сверке СЗВ 6-4 и РСВ-1", "30",
        "По всем формам СЗВ-6-4 по всем категориям застрахованных лиц, кроме «НР», «ВЖНР» и «ВПНР»Значение "
        "строки «Всего за последние три месяца отчетного периода, в т.ч.» графы «в том числе на которые "
        "начислены страховые взносы на обязательное пенсионное страхование» должно равняться сумме значений "
        "граф 4, 5, 6 строк 240, 241 формы РСВ-1 кроме разделов « с кодами тарифов 01, 52 и 53 с "
        "погрешностью, равной  1 рублюУказано в СЗВ 6-4:100000,5,Указано в РСВ-1:100010"}},
  };
  for (const auto& [check, e] : expected) {
    SCOPED_TRACE(e.rule);
    const Filed f = FindingOf(check->ctx, e.rule);
    EXPECT_EQ(f.title, e.title);
    EXPECT_EQ(f.level, e.level);
    EXPECT_EQ(f.text, e.text);
  }
  // The lists close the gap left by picking findings by name: they show that no further rule fired
  // and in what order the findings were filed.
  EXPECT_EQ(Fired(c2012.ctx), (Names{"documents", "notNr=assessed", "regNumber", "paidInsuranceAtMost"}));
  EXPECT_EQ(Fired(c2010.ctx), (Names{"payments<200", "paid2010Insurance"}));
  EXPECT_EQ(Fired(c2013.ctx), (Names{"dueInsurance2013", "notNrBase64", "notNr64=base"}));
}

// --- The rules of each insured person ------------------------------------------------------------------

// The per-person stores as the pack checkers leave them, and the rate table.
class PersonStores {
 public:
  // The limits and tariffs of the person rules depend on the year, so the rate table is built
  // first. One SZV-6-3 document is recorded because the accrual rule is skipped without any, and a
  // test that wants it skipped sets the count back to 0.
  PersonStores() {
    BuildRateTable(ctx.RateTable);
    ctx.PaymentSums->Items("DOCCOUNT")->SetAsInteger(1);
  }
  // Earnings are kept by person and year, so one person can have several years and each is held
  // against the limit of that year.
  void Earnings(const std::string& number, const char* year, const char* name, double amount) {
    const MultiArrayPtr y = PersonEarnings(ctx, number, year);
    y->Items("FAM")->SetAsString(name);
    y->Items("ЗАРПВЗНОС")->SetAsFloat(amount);
  }
  // Sets the period of the accruals. Quarter 0 stands for a whole year, whose last three months
  // are compared; for 2010 the values 1 and 2 stand for half-years of six months.
  void Period(int year, int quarter) {
    PersonContributionStore(ctx).Year()->SetAsInteger(year);
    PersonContributionStore(ctx).Quarter()->SetAsInteger(quarter);
  }
  // Stores the accrued amount that is held against the tariff times the payments. The name is
  // needed because it becomes part of the finding's title.
  void Accrued(const std::string& number, const char* name, double amount) {
    PersonContributionStore(ctx).Name(number)->SetAsString(name);
    PersonContributionStore(ctx).NrAccrued(number)->SetAsFloat(amount);
  }
  // Puts the same amount in each month from the first to the last, both included. The group flag
  // parts the general categories from the others, which matters once the yearly limit is exceeded.
  void Assessed(const std::string& number, bool nrGroup, int fromMonth, int toMonth, double each) {
    for (int m = fromMonth; m <= toMonth; ++m)
      PaymentStore(ctx).GroupMonthAssessed(number, nrGroup, m)->SetAsFloat(each);
  }
  // Calls the person rules directly, without a package or files, so the stores must be filled
  // beforehand. The number of inventories is the one part of the state that is set; the rest keeps
  // its defaults.
  std::vector<Filed> Check(int inventories = 1) {
    PackageCheckState state;
    state.inventories = inventories;
    CheckPersons(ctx, state);
    return FiledFindings(ctx);
  }

  CheckContext ctx;
};

// The limit itself is allowed: 568000 in 2013 gives nothing, while 512000.01 in 2012 is one kopeck
// over 512000. The first person appears in both years, which shows that years are judged apart and
// not added up.
TEST(PersonRules, EarningsOfEachYearAgainstItsMaximumBase) {
  PersonStores s;
  s.Earnings("111-111-111 11", "2012", "Иванов Иван Иванович", 512000.01);
  s.Earnings("111-111-111 11", "2013", "Иванов Иван Иванович", 568000);
  s.Earnings("222-222-222 22", "2013", "Петров Петр Петрович", 600000);
  const std::vector<Filed> filed = s.Check();
  ASSERT_EQ(filed.size(), 2u);
  EXPECT_EQ(filed[0].title, "Ошибка при сверке сумм СЗВ 6-4, СНИЛС:111-111-111 11, ФИО:Иванов Иван Иванович за "
                            "перод: 2012г. ");
  EXPECT_EQ(filed[0].level, "30");
  EXPECT_EQ(filed[0].text,
            "По всем категориям, по всем типам договоров сумма в блоке "
            "\"СуммаВыплатНачисленыСтраховыеВзносыНеПревышающие\" не должна превышать 512000 за период 2012г. "
            "Сумма по всем формам СЗВ 6-4: 512000,01");
  EXPECT_EQ(filed[1].title, "Ошибка при сверке сумм СЗВ 6-4, СНИЛС:222-222-222 22, ФИО:Петров Петр Петрович за "
                            "перод: 2013г. ");
  // Findings about earnings are filed in the group «ПАКЕТ», while those about accruals go to
  // «СЗВ».
  EXPECT_EQ(s.ctx.ResultRegistry->Items("ПАКЕТ")->Items("CNT")->AsInteger(), 2);
}

constexpr const char* kAccrualHead =
    "Сумма подграф «Начислено» граф «Сумма страховых взносов на страховую часть трудовой пенсии» и «Сумма "
    "страховых взносов на накопительную часть трудовой пенсии» таблицы  «Сведения о застрахованном лице» формы "
    "СЗВ-6-1(2) не должна отличаться более чем на 3 копейки от значения, полученного произведением суммы значений "
    "строк за 3 месяца текущего квартала по графе «Из них на которые начислены страховые взносы на обязательное "
    "пенсионное страхование» в форме СЗВ-6-3,  на тариф. Указано в СЗВ 6-1(2): ";

TEST(PersonRules, AccruedContributionsAgainstTheSzv63Payments) {
  const std::string n = "111-111-111 11";
  struct Case {
    const char* what;
    int year, quarter;
    // A plain function pointer, so the lambdas of the table cannot capture anything and get the
    // stores and the number as arguments.
    void (*payments)(PersonStores&, const std::string&);
    double accrued;
    const char* expected;  // the text after the head, or null for no finding
  } const cases[] = {
      {"a year: its last quarter is months 10 to 12", 2013, 0,
       [](PersonStores& s, const std::string& n) { s.Assessed(n, true, 9, 12, 10000); }, 6600.04,
       "6600,04, расчитано на основе данных в СЗВ 6-3: 6600,00=(30000,00)*(тариф/100)"},
      {"a year, within three kopecks", 2013, 0,
       [](PersonStores& s, const std::string& n) { s.Assessed(n, true, 9, 12, 10000); }, 6600.02, nullptr},
      {"a first quarter: months 1 to 3", 2013, 1,
       [](PersonStores& s, const std::string& n) { s.Assessed(n, true, 1, 4, 10000); }, 6600.04,
       "6600,04, расчитано на основе данных в СЗВ 6-3: 6600,00=(30000,00)*(тариф/100)"},
      {"2010, first half-year: months 1 to 6", 2010, 1,
       [](PersonStores& s, const std::string& n) { s.Assessed(n, true, 1, 7, 10000); }, 12000.04,
       "12000,04, расчитано на основе данных в СЗВ 6-3: 12000,00=(60000,00)*(тариф/100)"},
      {"2010, second half-year: months 7 to 12", 2010, 2,
       [](PersonStores& s, const std::string& n) { s.Assessed(n, true, 6, 12, 10000); }, 12000.04,
       "12000,04, расчитано на основе данных в СЗВ 6-3: 12000,00=(60000,00)*(тариф/100)"},
      {"over the base: what the base leaves", 2013, 0,
       [](PersonStores& s, const std::string& n) {
         // Nine months of 60000 make 540000, and the last quarter adds 30000 of the general group
         // and 15000 of the others, 585000 in all against a limit of 568000. What the limit leaves
         // for the general group is 568000 less 540000 less 15000, that is 13000, and 22 percent
         // of it is 2860.
         s.Assessed(n, true, 1, 9, 60000);
         s.Assessed(n, true, 10, 12, 10000);
         s.Assessed(n, false, 10, 12, 5000);
       },
       2900,
       "2900,00, расчитано на основе данных в СЗВ 6-3: 2860,00=(13000,00)*(тариф/100)При превышении суммы зарплаты "
       "над максимально возможными, для расчета высчитывается по следующей формуле:568000,00-сумма на которую "
       "начисленны взносы по всем формам и всем категориям за все месяцы до текущего квартала (например для годовой "
       "формы с января по сентябрь включительно)-сумма на которую начисленны взносы по категориям кроме "
       "\"НР\",\"ВЖНР\",\"ВПНР\" за 3 месяца текущего квартала (например для годовой формы с октября по декабрь "
       "включительно)"},
      {"over the base: what the base leaves, matched", 2013, 0,
       [](PersonStores& s, const std::string& n) {
         // The same payments as in the case before, now with the accrued amount equal to the 2860
         // computed from the remaining 13000, so nothing is reported.
         s.Assessed(n, true, 1, 9, 60000);
         s.Assessed(n, true, 10, 12, 10000);
         s.Assessed(n, false, 10, 12, 5000);
       },
       2860, nullptr},
      {"over the base with nothing left", 2013, 0,
       [](PersonStores& s, const std::string& n) {
         // 540000 before the quarter and 30000 of the other group make 570000, already 2000 over
         // the limit of 568000. With nothing left for the general group the comparison is dropped,
         // so even an accrued 9999 gives no finding.
         s.Assessed(n, true, 1, 9, 60000);
         s.Assessed(n, false, 10, 12, 10000);
       },
       9999, nullptr},
      {"absent from the SZV-6-3 packs", 2013, 4, [](PersonStores&, const std::string&) {}, 0.04,
       "0,04, расчитано на основе данных в СЗВ 6-3: 0,00=(0,00)*(тариф/100)"},
  };
  // Fresh stores are filled for each case, because payments and findings would otherwise add up
  // across cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersonStores s;
    s.Period(c.year, c.quarter);
    s.Accrued(n, "Иванов Иван Иванович", c.accrued);
    c.payments(s, n);
    const std::vector<Filed> filed = s.Check();
    if (!c.expected) {
      // The streamed message is evaluated only when the expectation fails, and then the list has a
      // first element, so front() is not reached on an empty list.
      EXPECT_TRUE(filed.empty()) << filed.front().text;
      continue;
    }
    // Stops the test if the count is wrong, since the lines below index the first finding.
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].title, "Ошибка при сверке сумм СЗВ 6-3 и СЗВ 6-1(2), СНИЛС:" + n + ", ФИО:Иванов Иван Иванович");
    EXPECT_EQ(filed[0].level, "30");
    EXPECT_EQ(filed[0].text, kAccrualHead + std::string(c.expected));
    EXPECT_EQ(s.ctx.ResultRegistry->Items("СЗВ")->Items("CNT")->AsInteger(), 1);
  }
}

// The accrual rule needs exactly one inventory and at least one SZV-6-3 document, so it is tried
// with no inventory, with two, and with no documents. An accrued 100 against no payments would
// otherwise be reported.
TEST(PersonRules, AccruedContributionsNeedTheInventoryAndSzv63Documents) {
  for (const auto& [inventories, documents] : {std::pair{0, 1}, std::pair{2, 1}, std::pair{1, 0}}) {
    PersonStores s;
    s.ctx.PaymentSums->Items("DOCCOUNT")->SetAsInteger(documents);
    s.Period(2013, 0);
    s.Accrued("111-111-111 11", "Иванов Иван Иванович", 100);
    // Earnings of 600000 exceed the 568000 of 2013 and serve as a control: this finding must still
    // appear, which shows that the person rules ran and that just the accrual rule was left out.
    s.Earnings("111-111-111 11", "2013", "Иванов Иван Иванович", 600000);
    const std::vector<Filed> filed = s.Check(inventories);
    ASSERT_EQ(filed.size(), 1u);
    // Together with the count of one this identifies the single finding as that of the yearly
    // limit and not of the accruals.
    EXPECT_NE(filed[0].text.find("не должна превышать"), std::string::npos);
  }
}

}  // namespace
}  // namespace rovlak::test
