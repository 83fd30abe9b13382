// The other files of a package, on the pack builders' base (pack_builder.h): a calculation that
// carries its root, an SZV-6-3 pack, the ADV-6-2 inventory and a DSV-3 register. They carry what the
// package checks classify by; the checks of each form bring their own content. Written into a
// PackageFolder (package_folder.h).
#pragma once
#include <string>

#include "tests/support/pack_builder.h"

namespace rovlak::test {

// A contribution calculation: its root with the payer's registration number and name.
class CalculationBuilder : public PackBuilderOf<CalculationBuilder> {
 public:
  static constexpr const char* k2010 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ";
  static constexpr const char* k2012 =
      "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2012_ГОДА";
  static constexpr const char* k2013 =
      "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2013_ГОДА";
  static constexpr const char* k2014 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2014";
  static constexpr const char* k2015 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2015";
  // The year of the file name is the format's own (2011 for the 2010-2011 format).
  explicit CalculationBuilder(const char* root);

 protected:
  void FillPack(XmlElement& pack) const override;
  std::pair<std::string, std::string> DefaultCorrected() const override;

 private:
  const char* root_;
};

// An SZV-6-3 pack with its ADV-6-4 inventory, 2013 by default: one document per person with a
// monthly row for each month of the year and the total row, every payment assessed (the builder's
// monthly pay of the person); the inventory's totals are the documents'.
class Szv63PackBuilder : public PackBuilderOf<Szv63PackBuilder> {
 public:
  Szv63PackBuilder() : PackBuilderOf("2013", "0") {}
  static constexpr const char* kInventory = "ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ";
  static constexpr const char* kRecord = "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ";
  // Path of the n-th document, counted from 1.
  std::string Document(std::size_t n) const { return Element(kRecord, n); }
  // The months the documents have rows for.
  Szv63PackBuilder& MonthRows(std::vector<int> months) { return months_ = std::move(months), *this; }

 protected:
  void FillPack(XmlElement& pack) const override;
  std::pair<std::string, std::string> DefaultCorrected() const override;

 private:
  std::vector<int> months_ = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
};

// The ADV-6-2 inventory of a package, 2013, fourth quarter by default: the insurer and the period,
// and the lines of the packs it lists (List): an insurer line and a line per category over the
// packs of initial data, a line per pack; the packs of corrective data in the block of their own.
// Counts and sums are those of the packs as they will be written, their edits included.
class InventoryBuilder : public PackBuilderOf<InventoryBuilder> {
 public:
  InventoryBuilder() : PackBuilderOf("2013", "4") {}
  static constexpr const char* kRoot = "ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ";
  static constexpr const char* kInitial = "ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ/СведенияОбИсходныхСведениях";
  static constexpr const char* kCorrective =
      "ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ/СведенияОкорректирующихСведениях";
  InventoryBuilder& List(const PackBuilder& pack);
  // Paths of the n-th line of each block, counted from 1: the initial block holds the insurer
  // line, then the category lines in the order their packs were listed, then the pack lines.
  std::string InitialLine(std::size_t n) const { return Element(kInitial, n); }
  std::string CorrectiveLine(std::size_t n) const { return Element(kCorrective, n); }

 protected:
  void FillPack(XmlElement& pack) const override;
  std::pair<std::string, std::string> DefaultCorrected() const override;

 private:
  struct Line {
    std::string file, category;
    std::size_t persons = 0;
    std::int64_t sums[4] = {};  // kopecks: insurance accrued, paid, funded accrued, paid
    bool corrective = false;
  };
  std::vector<Line> lines_;
};

// A DSV-3 register of an employer's voluntary contributions with its inventory: one document per
// person. The clean default of the package checks: it passes with no finding.
class Dsv3RegisterBuilder : public PackBuilderOf<Dsv3RegisterBuilder> {
 public:
  Dsv3RegisterBuilder() : PackBuilderOf("2013", "4") {}
  static constexpr const char* kInventory = "ВХОДЯЩАЯ_ОПИСЬ_РЕЕСТРА";
  static constexpr const char* kRecord = "РЕЕСТР_ДСВ_РАБОТОДАТЕЛЬ";

 protected:
  void FillPack(XmlElement& pack) const override;
  std::pair<std::string, std::string> DefaultCorrected() const override;
};

// The file of `first` whose pack also holds the pack content of `second`: one file, two roots.
std::string TwoPackFile(const PackBuilder& first, const PackBuilder& second);

}  // namespace rovlak::test
