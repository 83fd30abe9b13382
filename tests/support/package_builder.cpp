/*
 * Appends the content of four kinds of package file to the pack element handed to FillPack, taking
 * payer, period and persons from the base builder's state. The calculation and the register are
 * short, while the payment pack derives its inventory totals and its rows from the same monthly
 * pay. The package inventory works in two steps: List reduces a built pack to a line of counts and
 * kopeck sums, and FillPack later groups those lines into totals. A separate function joins the
 * packs of two builders into one file.
 */
#include "tests/support/package_builder.h"

#include <algorithm>
#include <cmath>

namespace rovlak::test {

namespace {

void AddPerson(XmlElement& record, std::size_t number, const PackPerson& p) {
  record.Add("НомерВпачке", std::to_string(number));
  record.Add("СтраховойНомер", p.number);
  PackBuilder::AddPersonName(record, p);
}

// One document per person, numbered after the inventory.
void AddPersons(const PackBuilder& b, XmlElement& pack, const char* record) {
  const std::vector<PackPerson> persons = b.PersonList();
  for (std::size_t i = 0; i < persons.size(); ++i) AddPerson(pack.Add(record), i + 2, persons[i]);
}

// Only the year moves: "2013", "4" gives "2012", "4". The year must start with a number, since
// std::stoi throws otherwise.
std::pair<std::string, std::string> YearBefore(const std::string& year, const std::string& quarter) {
  return {std::to_string(std::stoi(year) - 1), quarter};
}

}  // namespace

// The root is compared by its text, as comparing the pointers would test addresses. A root that
// matches none of the four gets 2013. Only the pointer is kept, so the string must outlive the
// builder.
CalculationBuilder::CalculationBuilder(const char* root)
    : PackBuilderOf(std::string_view(root) == k2010   ? "2011"
                    : std::string_view(root) == k2012 ? "2012"
                    : std::string_view(root) == k2014 ? "2014"
                    : std::string_view(root) == k2015 ? "2015"
                                                      : "2013",
                    "4"),
      root_(root) {}

void CalculationBuilder::FillPack(XmlElement& pack) const {
  XmlElement& calc = pack.Add(root_);
  calc.Add("РегистрационныйНомерЗЮК", regNum_);
  // The 2014 and 2015 schemas ask for the year, the activity code and section 2.
  const bool since2014 = std::string_view(root_) == k2014 || std::string_view(root_) == k2015;
  if (since2014) calc.Add("КалендарныйГод", year_);
  calc.Add("НаименованиеОрганизации", shortName_);
  // For the older roots the calculation ends with the registration number and the name.
  if (!since2014) return;
  calc.Add("КодПоОКВЭД", "62.01");
  calc.Add("Раздел2РасчетПоТарифуИдопТарифу");
}

// The calculation's own period, where the other builders here go back a year.
std::pair<std::string, std::string> CalculationBuilder::DefaultCorrected() const { return {year_, quarter_}; }

void Szv63PackBuilder::FillPack(XmlElement& pack) const {
  const std::vector<PackPerson> persons = PersonList();
  const std::string& category = categories_.front();
  std::int64_t total = 0;
  // Must agree with the total rows below: both take the pay of month index 0 times the number of
  // month rows. A pay of 10000 kopecks over three months adds 30000.
  for (std::size_t i = 0; i < persons.size(); ++i) total += MonthlyPay(i, 0) * static_cast<std::int64_t>(months_.size());
  XmlElement& inv = AddInventoryHead(pack, kInventory, kRecord, persons.size());
  inv.Add("ОтчетныйГод", year_);
  inv.Add("КодКатегории", category);
  XmlElement& sums = inv.Add("СуммаВыплатИвознаграждений");
  sums.Add("СуммаВыплатВсего", Amount(total));
  sums.Add("СуммаВыплатНачисленыСтраховыеВзносы", Amount(total));
  for (std::size_t i = 0; i < persons.size(); ++i) {
    XmlElement& d = pack.Add(kRecord);
    d.Add("НомерВпачке", std::to_string(i + 2));
    d.Add("СтраховойНомер", persons[i].number);
    AddPersonName(d, persons[i]);
    d.Add("КодКатегории", category);
    XmlElement& tax = d.Add("НалоговыйНомер");
    tax.Add("ИНН", inn_);
    tax.AddIf("КПП", kpp_);
    d.Add("НаименованиеКраткое", shortName_);
    d.Add("РегистрационныйНомер", regNum_);
    d.Add("ТипСведений", infoType_);
    d.Add("ОтчетныйГод", year_);
    const std::int64_t pay = MonthlyPay(i, 0);
    auto row = [&d](const char* type, const std::string& month, std::int64_t amount) {
      XmlElement& r = d.Add("СуммаВыплатИвознаграждений");
      r.Add("ТипСтроки", type);
      r.AddIf("Месяц", month);
      r.Add("СуммаВыплатВсего", Amount(amount));
      r.Add("СуммаВыплатНачисленыСтраховыеВзносы", Amount(amount));
    };
    // Each month repeats the same pay. With no months only the total row is written, with a sum of
    // zero.
    for (int m : months_) row("МЕСЯЦ", std::to_string(m), pay);
    row("ИТОГО", {}, pay * static_cast<std::int64_t>(months_.size()));
  }
}

std::pair<std::string, std::string> Szv63PackBuilder::DefaultCorrected() const { return YearBefore(year_, quarter_); }

// Takes a snapshot: changes made to the pack after this call do not reach the line. The pack needs
// at least one category, and only its first is used.
InventoryBuilder& InventoryBuilder::List(const PackBuilder& pack) {
  Line line;
  line.file = pack.FileName();
  line.category = pack.CategoryList().front();
  line.persons = pack.PersonList().size();
  // Any type other than this one counts as corrective.
  line.corrective = pack.InfoTypeText() != "ИСХОДНАЯ";
  // The sums the pack's own inventory states.
  XmlTree tree = pack.Tree();
  // A prefix test, as the inventory's element name differs from form to form. Only the first match
  // is read.
  for (XmlElement& e : tree.Root().At("ПачкаВходящихДокументов").Children()) {
    if (e.Name().rfind("ВХОДЯЩАЯ_ОПИСЬ", 0) != 0) continue;
    const char* const paths[] = {"СуммаВзносовНаСтраховую/Начислено", "СуммаВзносовНаСтраховую/Уплачено",
                                 "СуммаВзносовНаНакопительную/Начислено", "СуммаВзносовНаНакопительную/Уплачено"};
    // A missing sum stays 0. Rounding matters because 0.29 * 100 is slightly below 29 in a double,
    // and truncation would lose a kopeck.
    for (int k = 0; k < 4; ++k)
      if (e.Has(paths[k])) line.sums[k] = std::llround(std::stod(e.At(paths[k]).Text()) * 100);
    break;
  }
  lines_.push_back(std::move(line));
  return *this;
}

void InventoryBuilder::FillPack(XmlElement& pack) const {
  XmlElement& inv = pack.Add(kRoot);
  inv.Add("НомерВпачке", "1");
  AddPayer(inv.Add("Страхователь"));
  AddPackNumbers(inv);
  XmlElement& period = inv.Add("ОтчетныйПериод");
  period.Add("Квартал", quarter_);
  period.Add("Год", year_);
  std::size_t initial = 0;
  for (const Line& l : lines_) initial += l.corrective ? 0 : 1;
  inv.Add("ЧислоИсходныхПачек", std::to_string(initial));
  inv.Add("ЧислоКорректирующихПачек", std::to_string(lines_.size() - initial));
  inv.Add("ДатаСоставления", CompiledDate());

  // Shared by all line kinds: summary lines pass an empty file, and the insurer line an empty
  // category too.
  auto add = [](XmlElement& parent, const char* block, const char* kind, const std::string& category,
                const std::string& file, std::size_t persons, const std::int64_t (&sums)[4]) {
    XmlElement& l = parent.Add(block);
    l.Add("ТипСтрокиОсведениях", kind);
    l.AddIf("КодКатегории", category);
    l.Add("КоличествоЗЛ", std::to_string(persons));
    XmlElement& insurance = l.Add("СуммаВзносовНаСтраховую");
    insurance.Add("Начислено", Amount(sums[0]));
    insurance.Add("Уплачено", Amount(sums[1]));
    XmlElement& funded = l.Add("СуммаВзносовНаНакопительную");
    funded.Add("Начислено", Amount(sums[2]));
    funded.Add("Уплачено", Amount(sums[3]));
    l.AddIf("ИмяФайла", file);
  };
  const char* const initialBlock = "СведенияОбИсходныхСведениях";
  // The insurer and each category: the sums of the packs of initial data.
  Line all;
  std::vector<Line> categories;
  for (const Line& l : lines_) {
    if (l.corrective) continue;
    auto c = std::find_if(categories.begin(), categories.end(), [&](const Line& k) { return k.category == l.category; });
    // Appending keeps the categories in the order they were first listed. The insertion may move
    // the vector's storage, so c is taken from its result.
    if (c == categories.end()) c = categories.insert(categories.end(), Line{{}, l.category});
    // Each initial pack counts once in both totals: packs of 2 and 3 persons in one category give
    // 5 for the category and 5 for the insurer.
    for (Line* sum : {&all, &*c}) {
      sum->persons += l.persons;
      for (int k = 0; k < 4; ++k) sum->sums[k] += l.sums[k];
    }
  }
  add(inv, initialBlock, "ПО СТРАХОВАТЕЛЮ", {}, {}, all.persons, all.sums);
  for (const Line& c : categories) add(inv, initialBlock, "ПО КАТЕГОРИИ", c.category, {}, c.persons, c.sums);
  for (const Line& l : lines_)
    if (!l.corrective) add(inv, initialBlock, "ПО ПАЧКЕ", l.category, l.file, l.persons, l.sums);
  // Corrective packs appear only here, and their sums enter no total.
  for (const Line& l : lines_)
    if (l.corrective) add(inv, "СведенияОкорректирующихСведениях", "ПО ПАЧКЕ", l.category, l.file, l.persons, l.sums);
}

std::pair<std::string, std::string> InventoryBuilder::DefaultCorrected() const { return YearBefore(year_, quarter_); }

void Dsv3RegisterBuilder::FillPack(XmlElement& pack) const {
  AddInventoryHead(pack, kInventory, kRecord, persons_);
  AddPersons(*this, pack, kRecord);
}

std::pair<std::string, std::string> Dsv3RegisterBuilder::DefaultCorrected() const {
  return YearBefore(year_, quarter_);
}

std::string TwoPackFile(const PackBuilder& first, const PackBuilder& second) {
  XmlTree tree = first.Tree();
  const XmlTree other = second.Tree();
  // The second pack's children are copied after the first's and keep their own numbers in the
  // pack.
  auto& pack = tree.Root().At("ПачкаВходящихДокументов").Children();
  for (const XmlElement& e : other.Root().At("ПачкаВходящихДокументов").Children()) pack.push_back(e);
  return tree.Bytes(XmlLayout::kIndented);
}

}  // namespace rovlak::test
