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

// An SZV-6-3 pack with its ADV-6-4 inventory, 2013 by default: the inventory and one document per
// person.
class Szv63PackBuilder : public PackBuilderOf<Szv63PackBuilder> {
 public:
  Szv63PackBuilder() : PackBuilderOf("2013", "0") {}
  static constexpr const char* kInventory = "ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ";
  static constexpr const char* kRecord = "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ";

 protected:
  void FillPack(XmlElement& pack) const override;
  std::pair<std::string, std::string> DefaultCorrected() const override;
};

// The ADV-6-2 inventory of a package, 2013, fourth quarter by default: its compiler and period.
class InventoryBuilder : public PackBuilderOf<InventoryBuilder> {
 public:
  InventoryBuilder() : PackBuilderOf("2013", "4") {}
  static constexpr const char* kRoot = "ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ";

 protected:
  void FillPack(XmlElement& pack) const override;
  std::pair<std::string, std::string> DefaultCorrected() const override;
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
