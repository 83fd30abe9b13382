// The SPV-2 register builder and the builders of an SZV-4 batch.
#include "tests/support/pack_builder.h"

namespace rovlak::test {

// --- SPV-2 -------------------------------------------------------------------------------------

std::pair<std::string, std::string> Spv2RegisterBuilder::DefaultCorrected() const {
  return {std::to_string(std::stoi(year_) - 1), "0"};
}

// Writes an inventory and one document per person, with no amounts. A cancelling document stops
// after the payer and goes straight to its filling date.
void Spv2RegisterBuilder::FillPack(XmlElement& pack) const {
  const std::vector<PackPerson> people = PersonList();
  const bool cancels = infoType_ == "ОТМЕНЯЮЩАЯ";
  AddInventoryHead(pack, kInventory, kDocument, people.size());
  for (std::size_t i = 0; i < people.size(); ++i) {
    XmlElement& d = pack.Add(kDocument);
    d.Add("НомерВпачке", std::to_string(i + 2));
    d.Add("ТипСведений", infoType_);
    d.Add("СтраховойНомер", people[i].number);
    AddPersonName(d, people[i]);
    // Only the first category is used, so the list must not be empty.
    d.Add("КодКатегории", categories_.front());
    AddRecordPayer(d);
    if (!cancels) {
      d.Add("ПризнакНачисленияВзносовОПС", "ДА");
      d.Add("ПризнакНачисленияВзносовПоДопТарифу", "НЕТ");
      // Must come before the date below, which is made from the end of this period: an end of
      // 30.06.2014 gives 01.06.2014.
      AddInsurancePeriod(d);
      // Inside the reporting period and before the end of the last insurance period.
      d.Add("ДатаСоставленияНа", "01." + d.At("СтажевыйПериод/ДатаКонцаПериода").Text().substr(3));
    }
    d.Add("ДатаЗаполнения", FilledDate());
  }
}

// --- SZV-4 batch -------------------------------------------------------------------------------

std::pair<std::string, std::string> Szv4PackBuilder::DefaultCorrected() const {
  return {std::to_string(std::stoi(year_) - 1), "0"};
}

// Root() names both the document type given to the inventory and the elements added after it, so
// the two cannot disagree. The information type is written as it is and changes nothing else here.
void Szv4PackBuilder::FillPack(XmlElement& pack) const {
  const std::vector<PackPerson> people = PersonList();
  const std::string element = Root();
  AddInventoryHead(pack, kInventory, element, people.size());
  for (std::size_t i = 0; i < people.size(); ++i) {
    XmlElement& d = pack.Add(element);
    d.Add("НомерВпачке", std::to_string(i + 2));
    // Form 2, for example, gives "СЗВ-4-2".
    d.Add("ВидФормы", "СЗВ-4-" + std::to_string(form_));
    d.Add("ТипСведений", infoType_);
    d.Add("СтраховойНомер", people[i].number);
    AddPersonName(d, people[i]);
    AddClassifierAddress(d);
    AddPeriods(d);
  }
}

std::pair<std::string, std::string> Adv11StatementBuilder::DefaultCorrected() const {
  return {std::to_string(std::stoi(year_) - 1), "0"};
}

// The pack always holds one statement and no persons, so the count of 1 and the number 2 are
// fixed.
void Adv11StatementBuilder::FillPack(XmlElement& pack) const {
  AddInventoryHead(pack, kInventory, kStatement, 1);
  XmlElement& s = pack.Add(kStatement);
  s.Add("НомерВпачке", "2");
  AddPeriods(s);
  // The amount is in kopecks, 12345 roubles.
  s.Add("СуммаУплаты", Amount(1234500));
}

// A braced list is evaluated from left to right, so the packs are written in the order of their
// numbers 1, 2 and 3, and the returned names keep that order. The first pack keeps the builder's
// default form and first person, while the second sets form 2 and starts from person 3.
std::vector<std::string> WriteSzv4Batch(const std::string& folder) {
  return {Szv4PackBuilder().PackNumbers(1, 0).WriteTo(folder),
          Szv4PackBuilder().Form(2).PackNumbers(2, 0).FirstPerson(3).WriteTo(folder),
          Adv11StatementBuilder().PackNumbers(3, 0).WriteTo(folder)};
}

}  // namespace rovlak::test
