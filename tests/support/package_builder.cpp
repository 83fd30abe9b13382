#include "tests/support/package_builder.h"


namespace rovlak::test {

namespace {

void AddPerson(XmlElement& record, std::size_t number, const PackPerson& p) {
  record.Add("НомерВпачке", std::to_string(number));
  record.Add("СтраховойНомер", p.number);
  XmlElement& n = record.Add("ФИО");
  n.Add("Фамилия", p.surname);
  n.Add("Имя", p.name);
  n.AddIf("Отчество", p.patronymic);
}

// One document per person, numbered after the inventory.
void AddPersons(const PackBuilder& b, XmlElement& pack, const char* record) {
  const std::vector<PackPerson> persons = b.PersonList();
  for (std::size_t i = 0; i < persons.size(); ++i) AddPerson(pack.Add(record), i + 2, persons[i]);
}

std::pair<std::string, std::string> YearBefore(const std::string& year, const std::string& quarter) {
  return {std::to_string(std::stoi(year) - 1), quarter};
}

}  // namespace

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
  if (!since2014) return;
  calc.Add("КодПоОКВЭД", "62.01");
  calc.Add("Раздел2РасчетПоТарифуИдопТарифу");
}

std::pair<std::string, std::string> CalculationBuilder::DefaultCorrected() const { return {year_, quarter_}; }

void Szv63PackBuilder::FillPack(XmlElement& pack) const {
  AddInventoryHead(pack, kInventory, kRecord, persons_);
  AddPersons(*this, pack, kRecord);
}

std::pair<std::string, std::string> Szv63PackBuilder::DefaultCorrected() const { return YearBefore(year_, quarter_); }

void InventoryBuilder::FillPack(XmlElement& pack) const {
  XmlElement& inv = pack.Add(kRoot);
  inv.Add("НомерВпачке", "1");
  AddCompiler(inv);
  AddPeriods(inv);
  inv.Add("ДатаСоставления", CompiledDate());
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
  auto& pack = tree.Root().At("ПачкаВходящихДокументов").Children();
  for (const XmlElement& e : other.Root().At("ПачкаВходящихДокументов").Children()) pack.push_back(e);
  return tree.Bytes(XmlLayout::kIndented);
}

}  // namespace rovlak::test
