/*
 * Turns the settings of a builder into the XML tree of a pack and writes it to disk. Tree adds the
 * file name, lets the concrete builder's FillPack assemble the pack from the shared pieces here,
 * then applies the stored edits. Nothing is cached: persons, months and dates are computed from
 * the settings at each call, so separate pieces agree as long as the settings stay the same. Year
 * and quarter are kept as text but parsed with std::stoi, so they must begin with a number.
 */
#include "tests/support/pack_builder.h"

#include <cstdio>

#include "engine/filecheck/TextRules.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {

namespace {
// The three lists have 8, 5 and 3 entries and are each cycled by the person's index, so a full
// name comes back after 120 persons; the insurance number tells such persons apart.
constexpr const char* kSurnames[] = {"ИВАНОВ", "ПЕТРОВ", "СИДОРОВ", "КУЗНЕЦОВ", "СМИРНОВ", "ПОПОВ", "СОКОЛОВ", "ЛЕБЕДЕВ"};
constexpr const char* kNames[] = {"ИВАН", "ПЁТР", "СЕРГЕЙ", "АЛЕКСЕЙ", "НИКОЛАЙ"};
constexpr const char* kPatronymics[] = {"ИВАНОВИЧ", "ПЕТРОВИЧ", "СЕРГЕЕВИЧ"};

// Pads with zeros and does not cut a longer value: Pad(7, 5) is "00007", Pad(123, 2) is "123".
std::string Pad(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

// Code 0 is the whole year in both systems. Otherwise a month code is itself the last month (9
// gives 9), while a quarter is multiplied (3 gives 9).
int LastMonthOf(int code, bool monthCodes) {
  if (monthCodes) return code == 0 ? 12 : code;
  return code == 0 ? 12 : 3 * code;
}

// The month must be 1 to 12, as it indexes the table.
int DaysIn(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

std::string Date(int day, int month, int year) { return Pad(day, 2) + "." + Pad(month, 2) + "." + Pad(year, 4); }

// The day after the reporting period ends, in a given month offset.
std::string AfterPeriod(const std::string& year, const std::string& code, bool monthCodes, int day) {
  // For 2013, quarter 4, the month after the period is 13, which becomes January 2014; day 10 then
  // gives "10.01.2014".
  int y = std::stoi(year);
  int m = LastMonthOf(std::stoi(code), monthCodes) + 1;
  if (m > 12) m = 1, ++y;
  return Date(day, m, y);
}
}  // namespace

std::string Amount(std::int64_t kopecks) {
  // The sign is taken off first: -5 / 100 is 0 in integers, so the minus of "-0.05" would be lost.
  const bool negative = kopecks < 0;
  const std::int64_t a = negative ? -kopecks : kopecks;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", negative ? "-" : "", static_cast<long long>(a / 100),
                static_cast<long long>(a % 100));
  return buf;
}

std::string PackBuilder::FileName() const {
  return "ZYK-700-Y-" + year_ + "-ORG-" + regNum_ + "-DCK-" + Pad(mainPack_, 5) + "-DPT-" + department_ + "-DCK-" +
         Pad(subdivisionPack_, 5) + ".XML";
}

std::vector<PackPerson> PackBuilder::PersonList() const {
  std::vector<PackPerson> list;
  list.reserve(persons_);
  for (std::size_t k = 0; k < persons_; ++k) {
    // The index runs over the whole list of possible persons: FirstPerson(3) with Persons(2) gives
    // those at 3 and 4, with the same names and numbers a longer pack has there.
    const std::size_t i = k + firstPerson_;
    // Each person's number is 1013 above the last: 112-233-445, then 112-234-458. The cuts below
    // need exactly nine digits, which holds for more than 800000 persons.
    const std::string digits = std::to_string(112233445 + static_cast<long long>(i) * 1013);
    const std::string number = digits.substr(0, 3) + "-" + digits.substr(3, 3) + "-" + digits.substr(6, 3);
    list.push_back({number + " " + Pad(InsuranceNumberCheck(number), 2), kSurnames[i % std::size(kSurnames)],
                    kNames[i % std::size(kNames)], kPatronymics[i % std::size(kPatronymics)]});
  }
  return list;
}

std::vector<int> PackBuilder::Months() const {
  // The code must lead to month 3 or later, or the first months would fall below 1. Month code 6
  // gives 4, 5, 6.
  const int last = LastMonthOf(std::stoi(EffectiveQuarter()), MonthCodes());
  return {last - 2, last - 1, last};
}

std::string PackBuilder::CompiledDate() const {
  // Counted from the reporting period, not the corrected one. The default day 10 comes after the
  // day 5 of FilledDate in the same month, so forms are filled before the pack is compiled.
  return compiled_.empty() ? AfterPeriod(year_, quarter_, MonthCodes(), 10) : compiled_;
}

std::string PackBuilder::FilledDate() const {
  return filled_.empty() ? AfterPeriod(year_, quarter_, MonthCodes(), 5) : filled_;
}

std::int64_t PackBuilder::MonthlyPay(std::size_t person, std::size_t category) const {
  // A function given with Pay replaces the formula entirely. Otherwise person 8 in category 1 gets
  // 1500050 + 50000 + 25000 = 1575050 kopecks, and pay repeats every seven persons. The person
  // counts from the start of this pack, whatever firstPerson_ is.
  if (pay_) return pay_(person, category);
  return 1500050 + static_cast<std::int64_t>(person % 7) * 50000 + static_cast<std::int64_t>(category) * 25000;
}

std::string PackBuilder::Element(std::string_view name, std::size_t index) const {
  return std::string(name) + "[" + std::to_string(index) + "]";
}

// Returns the new element so that the caller can go on with what its own pack type needs.
XmlElement& PackBuilder::AddInventoryHead(XmlElement& pack, std::string_view element, std::string_view docType,
                                          std::size_t count) const {
  XmlElement& inv = pack.Add(element);
  inv.Add("НомерВпачке", "1");
  AddPayer(inv.Add("СоставительПачки"));
  AddPackNumbers(inv);
  XmlElement& composition = inv.Add("СоставДокументов");
  // The number of document types, fixed at one; the count of the documents themselves goes in
  // below.
  composition.Add("Количество", "1");
  XmlElement& d = composition.Add("НаличиеДокументов");
  d.Add("ТипДокумента", std::string(docType));
  d.Add("Количество", std::to_string(count));
  inv.Add("ДатаСоставления", CompiledDate());
  inv.Add("ТипСведений", infoType_);
  return inv;
}

void PackBuilder::AddPayer(XmlElement& parent) const {
  XmlElement& tax = parent.Add("НалоговыйНомер");
  tax.Add("ИНН", inn_);
  tax.AddIf("КПП", kpp_);
  parent.AddIf("НаименованиеКраткое", shortName_);
  parent.Add("РегистрационныйНомер", regNum_);
}

void PackBuilder::AddPackNumbers(XmlElement& parent) const {
  XmlElement& n = parent.Add("НомерПачки");
  n.Add("Основной", Pad(mainPack_, 5));
  n.Add("ПоПодразделению", Pad(subdivisionPack_, 5));
}

void PackBuilder::AddRecordPayer(XmlElement& record) const {
  AddPayer(record);
  AddPeriods(record);
}

void PackBuilder::AddPeriods(XmlElement& parent) const {
  XmlElement& p = parent.Add("ОтчетныйПериод");
  p.Add("Квартал", quarter_);
  p.Add("Год", year_);
  // The corrected year alone decides, as in EffectiveYear and EffectiveQuarter; a corrected
  // quarter without a year is ignored.
  if (!corYear_.empty()) {
    XmlElement& c = parent.Add("КорректируемыйОтчетныйПериод");
    c.Add("Квартал", corQuarter_);
    c.Add("Год", corYear_);
  }
}

void PackBuilder::AddPersonName(XmlElement& record, const PackPerson& p) {
  XmlElement& n = record.Add("ФИО");
  n.Add("Фамилия", p.surname);
  n.Add("Имя", p.name);
  n.AddIf("Отчество", p.patronymic);
}

void PackBuilder::AddClassifierAddress(XmlElement& record) {
  XmlElement& a = record.Add("АдресЗЛ");
  a.Add("ТипАдреса", "РОССИЙСКИЙ");
  a.Add("Индекс", "119002");
  XmlElement& r = a.Add("РоссийскийАдрес");
  XmlElement& region = r.Add("Регион");
  region.Add("ГеографическоеНазвание", "Москва");
  region.Add("Сокращение", "Г");
  XmlElement& street = r.Add("Улица");
  street.Add("ГеографическоеНазвание", "Арбат");
  street.Add("Сокращение", "УЛ");
  XmlElement& house = r.Add("Дом");
  house.Add("Номер", "1");
  house.Add("Сокращение", "Д");
}

void PackBuilder::AddInsurancePeriod(XmlElement& person, const char* leave) const {
  // The period lies in the effective year and quarter, so a corrective pack gets dates of the
  // period it corrects. For quarter 4 of 2013 it runs from 01.10.2013 to 31.12.2013.
  const std::vector<int> months = Months();
  const int year = std::stoi(EffectiveYear());
  XmlElement& p = person.Add("СтажевыйПериод");
  p.Add("НомерСтроки", "1");
  p.Add("ДатаНачалаПериода", Date(1, months.front(), year));
  p.Add("ДатаКонцаПериода", Date(DaysIn(months.back(), year), months.back(), year));
  if (!leave) return;
  p.Add("КоличествоЛьготныхСоставляющих", "1");
  XmlElement& block = p.Add("ЛьготныйСтаж");
  block.Add("НомерСтроки", "1");
  block.Add("ОсобенностиУчета").Add("ДекретДети", leave);
}

XmlTree PackBuilder::Tree() const {
  XmlTree tree("ФайлЗЮК");
  tree.Root().Add("ИмяФайла", FileName());
  FillPack(tree.Root().Add("ПачкаВходящихДокументов"));
  // Edits come last and nothing is computed again after them, so a changed amount no longer
  // matches the totals unless an edit also corrects those.
  for (const auto& edit : edits_) edit(tree);
  return tree;
}

std::string PackBuilder::WriteTo(const std::string& folder, const std::string& name) const {
  // Another name changes the file on disk only: ИмяФайла inside still holds FileName(), unless an
  // edit changes it.
  const std::string path = folder + "/" + (name.empty() ? FileName() : name);
  WriteBytes(path, Bytes());
  return path;
}

}  // namespace rovlak::test
