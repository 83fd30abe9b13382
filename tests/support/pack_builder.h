// Fixture builders of personal-accounting packs. One base holds what every pack shares (the file
// name by the fund's convention, the ФайлЗЮК envelope, the compiler of the pack, the reporting and
// corrected periods, the persons with valid insurance numbers and names in capitals) and the edits
// by element path; one builder per pack type fills the pack itself. The default pack of each
// builder is clean: counts and sums are computed from the records, dates lie in the past, and the
// initial, corrective and cancelling variants are consistent throughout.
//
//   Section6PackBuilder b;
//   b.Persons(2).Set(b.Person(2) + "/ФИО/Фамилия", "ПЕТРОВ");
//   const std::string path = b.WriteTo(folder);
//
// Paths of the edits are taken from ПачкаВходящихДокументов; one that begins with "/" is taken
// from ФайлЗЮК ("/ИмяФайла"). Edits are applied in order after the pack is built.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/xml_tree.h"

namespace rovlak::test {

// One insured person of a pack.
struct PackPerson {
  std::string number;  // "112-233-445 95", check digits computed
  std::string surname, name, patronymic;
};

// Kopecks written as an amount of the reports: "1234.50", "-0.05".
std::string Amount(std::int64_t kopecks);

class PackBuilder {
 public:
  virtual ~PackBuilder() = default;

  // "ZYK-700-Y-<year>-ORG-<registration number>-DCK-<main pack>-DPT-<department>-DCK-<subdivision pack>.XML"
  std::string FileName() const;
  XmlTree Tree() const;
  std::string Xml() const { return Tree().Document(XmlLayout::kIndented); }
  std::string Bytes() const { return Tree().Bytes(XmlLayout::kIndented); }
  // Writes the pack into folder under FileName() (or under name) and returns its path.
  std::string WriteTo(const std::string& folder, const std::string& name = {}) const;

  // The persons as the pack will carry them.
  std::vector<PackPerson> PersonList() const;
  // The period the amounts, months and insurance periods belong to: the corrected one when the
  // pack corrects a period, else the reporting one.
  std::string EffectiveYear() const { return corYear_.empty() ? year_ : corYear_; }
  std::string EffectiveQuarter() const { return corYear_.empty() ? quarter_ : corQuarter_; }
  // Months of the last quarter of the effective period.
  std::vector<int> Months() const;
  // The reporting-period text pieces as the pack carries them.
  const std::string& Year() const { return year_; }
  const std::string& Quarter() const { return quarter_; }
  const std::string& InfoTypeText() const { return infoType_; }
  const std::vector<std::string>& CategoryList() const { return categories_; }
  // The monthly pay of the person at a place of PersonList() in the category of a place of
  // CategoryList(), in kopecks. Up to two categories stay below the smallest maximum base of a year.
  std::int64_t MonthlyPay(std::size_t person, std::size_t category) const;
  // The same of a pay set with Pay, or the builders' own.
  using PayFunction = std::function<std::int64_t(std::size_t person, std::size_t category)>;

  // ФИО of a person, and АдресЗЛ with a house of the classifier sample.
  static void AddPersonName(XmlElement& record, const PackPerson& p);
  static void AddClassifierAddress(XmlElement& record);

 protected:
  PackBuilder(std::string year, std::string quarter) : year_(std::move(year)), quarter_(std::move(quarter)) {}

  // Fills ПачкаВходящихДокументов.
  virtual void FillPack(XmlElement& pack) const = 0;
  // The corrected period a corrective or cancelling pack names when none was set.
  virtual std::pair<std::string, std::string> DefaultCorrected() const = 0;
  // Section-6 periods are cumulative month codes (3, 6, 9, 0); the others quarters (1 to 4, 0).
  virtual bool MonthCodes() const { return false; }

  // Shared pieces.
  // The payer under parent: tax numbers, short name, registration number.
  void AddPayer(XmlElement& parent) const;
  // НомерПачки: the main and the subdivision pack numbers.
  void AddPackNumbers(XmlElement& parent) const;
  // The inventory (or pack header) element with what every inventory begins with: number,
  // compiler, pack number, composition, date of composition, type of data.
  XmlElement& AddInventoryHead(XmlElement& pack, std::string_view element, std::string_view docType,
                               std::size_t count) const;
  // НалоговыйНомер, НаименованиеКраткое, РегистрационныйНомер and the periods of a record.
  void AddRecordPayer(XmlElement& record) const;
  void AddPeriods(XmlElement& parent) const;      // ОтчетныйПериод and, when set, КорректируемыйОтчетныйПериод
  // One СтажевыйПериод over the quarter; `leave` gives it one block with that leave code.
  void AddInsurancePeriod(XmlElement& person, const char* leave = nullptr) const;
  std::string CompiledDate() const;
  std::string FilledDate() const;
  bool Corrects() const { return infoType_ != "ИСХОДНАЯ"; }
  std::string Element(std::string_view name, std::size_t index) const;  // "NAME[index]"

  std::string regNum_ = "002-001-000001";
  std::string department_ = "000000";
  std::string inn_ = "7701234567";
  std::string kpp_ = "770101001";
  std::string shortName_ = "ООО ВЕКТОР";
  int mainPack_ = 1;
  int subdivisionPack_ = 0;
  std::string year_, quarter_;
  std::string corYear_, corQuarter_;
  std::string infoType_ = "ИСХОДНАЯ";
  std::size_t persons_ = 3;
  std::size_t firstPerson_ = 0;
  std::vector<std::string> categories_ = {"НР"};
  std::string compiled_, filled_;
  std::vector<std::function<void(XmlTree&)>> edits_;
  PayFunction pay_;
};

// What the packs pay their persons a month in their first category, in roubles.
template <class Packs>
double Monthly(const Packs& packs) {
  double sum = 0;
  for (const PackBuilder& p : packs)
    for (std::size_t i = 0; i < p.PersonList().size(); ++i) sum += static_cast<double>(p.MonthlyPay(i, 0)) / 100;
  return sum;
}

// The fluent setters, returning the concrete builder.
template <class Self>
class PackBuilderOf : public PackBuilder {
 public:
  Self& RegNum(std::string v) { return regNum_ = std::move(v), self(); }
  Self& Inn(std::string v) { return inn_ = std::move(v), self(); }
  Self& Kpp(std::string v) { return kpp_ = std::move(v), self(); }
  Self& ShortName(std::string v) { return shortName_ = std::move(v), self(); }
  Self& Department(std::string v) { return department_ = std::move(v), self(); }
  Self& PackNumbers(int main, int subdivision) { return mainPack_ = main, subdivisionPack_ = subdivision, self(); }
  Self& Period(std::string year, std::string quarter) {
    return year_ = std::move(year), quarter_ = std::move(quarter), self();
  }
  // A corrective or cancelling pack; the corrected period defaults to the year before.
  Self& InfoType(std::string type) {
    infoType_ = std::move(type);
    if (Corrects() && corYear_.empty()) std::tie(corYear_, corQuarter_) = DefaultCorrected();
    if (!Corrects()) corYear_.clear(), corQuarter_.clear();
    return self();
  }
  Self& Corrected(std::string year, std::string quarter) {
    return corYear_ = std::move(year), corQuarter_ = std::move(quarter), self();
  }
  Self& Persons(std::size_t n) { return persons_ = n, self(); }
  // Persons from the n-th of the builders' list on (0 the first), so that two packs hold others.
  Self& FirstPerson(std::size_t n) { return firstPerson_ = n, self(); }
  Self& Categories(std::vector<std::string> c) { return categories_ = std::move(c), self(); }
  Self& Compiled(std::string date) { return compiled_ = std::move(date), self(); }
  // The monthly pay of every person and category, in kopecks, in place of the builders' own; it is
  // asked more than once for a person, so it must give the same pay each time.
  Self& Pay(PayFunction f) { return pay_ = std::move(f), self(); }
  Self& Filled(std::string date) { return filled_ = std::move(date), self(); }

  Self& Set(std::string path, std::string text) {
    return Edit(std::move(path), [text](XmlElement& base, const std::string& rel) {
      base.At(rel).SetText(text);
    });
  }
  // Text written into the file as it stands, entities included.
  Self& SetRaw(std::string path, std::string raw) {
    return Edit(std::move(path), [raw](XmlElement& base, const std::string& rel) {
      base.At(rel).SetRaw(raw);
    });
  }
  Self& Remove(std::string path) {
    return Edit(std::move(path), [](XmlElement& base, const std::string& rel) { base.Remove(rel); });
  }
  Self& InsertBefore(std::string path, std::string name, std::string text = {}) {
    return Edit(std::move(path), [name, text](XmlElement& base, const std::string& rel) {
      base.InsertBefore(rel, name, text);
    });
  }
  Self& InsertAfter(std::string path, std::string name, std::string text = {}) {
    return Edit(std::move(path), [name, text](XmlElement& base, const std::string& rel) {
      base.InsertAfter(rel, name, text);
    });
  }
  // Any change to the built tree.
  Self& Change(std::function<void(XmlTree&)> f) { return edits_.push_back(std::move(f)), self(); }

 protected:
  using PackBuilder::PackBuilder;

 private:
  Self& self() { return static_cast<Self&>(*this); }
  template <class F>
  Self& Edit(std::string path, F f) {
    edits_.push_back([path, f](XmlTree& t) {
      const bool fromRoot = path.starts_with('/');
      XmlElement& base = fromRoot ? t.Root() : t.Root().At("ПачкаВходящихДокументов");
      f(base, fromRoot ? path.substr(1) : path);
    });
    return self();
  }
};

// An SZV-6-1 pack with its ADV-6-3 inventory: one category, 2013, fourth quarter by default. Each
// record carries an address of the classifier sample, its contributions split by the category's
// rates of the year and one insurance period over the quarter.
class Szv61PackBuilder : public PackBuilderOf<Szv61PackBuilder> {
 public:
  Szv61PackBuilder() : PackBuilderOf("2013", "4") {}
  static constexpr const char* kInventory = "ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ";
  static constexpr const char* kRecord = "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ";
  Szv61PackBuilder& FormKind(std::string kind) { return formKind_ = std::move(kind), *this; }
  // Path of the n-th record, counted from 1.
  std::string Record(std::size_t n) const { return Element(kRecord, n); }

 protected:
  void FillPack(XmlElement& pack) const override;
  std::pair<std::string, std::string> DefaultCorrected() const override;

 private:
  std::string formKind_ = "СЗВ-6-1";
};

// An SZV-6-4 pack with its ADV-6-5 inventory: one category, 2013, fourth quarter by default; each
// record has its monthly payments and their total row, and contributions at the category's rates.
class Szv64PackBuilder : public PackBuilderOf<Szv64PackBuilder> {
 public:
  Szv64PackBuilder() : PackBuilderOf("2013", "4") {}
  static constexpr const char* kInventory = "ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ_И_ПО_СТРАХОВЫМ_ВЗНОСАМ";
  static constexpr const char* kRecord = "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ";
  std::string Record(std::size_t n) const { return Element(kRecord, n); }

 protected:
  void FillPack(XmlElement& pack) const override;
  std::pair<std::string, std::string> DefaultCorrected() const override;
  // From 2014 on the codes are those of the cumulative period.
  bool MonthCodes() const override { return std::stoi(EffectiveYear()) >= 2014; }
};

// A section-6 pack of a 2014 or 2015 calculation: 2015, first quarter by default. Each person has
// one 6.4 group per category (a total block and a block per month of the period's last quarter),
// 6.5 computed from the month bases at the year's rate of the category, and one 6.8 period over the
// quarter; the pack header carries the pack's sums. A cancelling person has a 6.8 period only, a
// leave for child care.
class Section6PackBuilder : public PackBuilderOf<Section6PackBuilder> {
 public:
  Section6PackBuilder() : PackBuilderOf("2015", "3") {}
  static constexpr const char* kHeader = "СВЕДЕНИЯ_ПО_ПАЧКЕ_ДОКУМЕНТОВ_РАЗДЕЛА_6";
  static constexpr const char* kPerson = "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ";
  // Path of the n-th person document, counted from 1.
  std::string Person(std::size_t n) const { return Element(kPerson, n); }
  // The comma list of the tariff codes that a calculation of this pack declares.
  std::string TariffCodes() const;
  // Persons with more to check: every second one of the first category only, and each with a 6.6
  // correction (of 2013, quarter 4: its corrective record must be indexed), payments at both
  // additional tariffs in every month, and a period of harmful work (list 1), other special
  // conditions (list 2) and long service.
  Section6PackBuilder& Rich() { return rich_ = true, *this; }
  // After edits of 6.4 blocks: each person's 6.5 value (where present) computed again from its
  // month blocks, and the header's two sums (where present) from the persons.
  Section6PackBuilder& Rebalance();

 protected:
  void FillPack(XmlElement& pack) const override;
  std::pair<std::string, std::string> DefaultCorrected() const override;
  bool MonthCodes() const override { return true; }

 private:
  std::size_t CategoriesOf(std::size_t person) const;
  void AddRichSubsections(XmlElement& person, const std::vector<int>& months) const;
  bool rich_ = false;
};

// An SPV-2 register: its inventory and one document per person, 2014, fourth quarter (code 0) by
// default, category НР. Each document has one insurance period over the quarter with the as-of
// date inside it, the contribution flags "ДА" and "НЕТ" (no additional tariff), and a date of
// filling before the inventory's date of composition. A cancelling document has neither periods
// nor flags.
class Spv2RegisterBuilder : public PackBuilderOf<Spv2RegisterBuilder> {
 public:
  Spv2RegisterBuilder() : PackBuilderOf("2014", "0") {}
  static constexpr const char* kInventory = "ВХОДЯЩАЯ_ОПИСЬ";
  static constexpr const char* kDocument = "СВЕДЕНИЯ_О_СТРАХОВОМ_СТАЖЕ_ЗЛ_ДЛЯ_УСТАНОВЛЕНИЯ_ПЕНСИИ";
  // Path of the n-th document, counted from 1.
  std::string Document(std::size_t n) const { return Element(kDocument, n); }

 protected:
  void FillPack(XmlElement& pack) const override;
  std::pair<std::string, std::string> DefaultCorrected() const override;
  bool MonthCodes() const override { return true; }
};

// An SZV-4-1 (or, with Form(2), SZV-4-2) pack of an SZV-4 batch: its inventory and one document
// per person with an address of the classifier sample; 2009, the year (code 0) by default.
class Szv4PackBuilder : public PackBuilderOf<Szv4PackBuilder> {
 public:
  Szv4PackBuilder() : PackBuilderOf("2009", "0") {}
  static constexpr const char* kInventory = "ВХОДЯЩАЯ_ОПИСЬ";
  Szv4PackBuilder& Form(int n) { return form_ = n, *this; }
  // The document element: "ИС_СЗВ-4-1" or "ИС_СЗВ-4-2".
  std::string Root() const { return "ИС_СЗВ-4-" + std::to_string(form_); }
  std::string Document(std::size_t n) const { return Element(Root(), n); }

 protected:
  void FillPack(XmlElement& pack) const override;
  std::pair<std::string, std::string> DefaultCorrected() const override;

 private:
  int form_ = 1;
};

// The payment statement (ADV-11) of an SZV-4 batch: its inventory and one ВЕДОМОСТЬ_УПЛАТЫ.
class Adv11StatementBuilder : public PackBuilderOf<Adv11StatementBuilder> {
 public:
  Adv11StatementBuilder() : PackBuilderOf("2009", "0") {}
  static constexpr const char* kInventory = "ВХОДЯЩАЯ_ОПИСЬ";
  static constexpr const char* kStatement = "ВЕДОМОСТЬ_УПЛАТЫ";

 protected:
  void FillPack(XmlElement& pack) const override;
  std::pair<std::string, std::string> DefaultCorrected() const override;
};

// A clean SZV-4 batch in folder: an SZV-4-1 pack (pack number 1), an SZV-4-2 pack (2) and the
// payment statement (3) of one payer and department; returns the three paths in that order.
std::vector<std::string> WriteSzv4Batch(const std::string& folder);

}  // namespace rovlak::test
