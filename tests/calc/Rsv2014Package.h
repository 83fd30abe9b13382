// A consistent package of a contribution calculation RSV-1 in its 2014 or 2015 format, clean by
// default: the calculation, named by the fund's convention, and the section-6 packs that its
// list 2.5.1 names. One builder, a profile per format.
//
// The free figures are the packs (their persons and monthly pay, from the pack builders) and a few
// choices of the calculation (year, period, tariff codes, sections 4 and 5). Everything else is derived
// when the tree is built: section 2.1 from the packs' subsections 6.4 (each person in a subsection
// of a code that the person's category allows), sections 2.2 to 2.4 from their subsections 6.7,
// section 3 for the reduced tariffs that ask for it, the accruals from the bases at the year's rates month by month, section 1 from
// section 2, list 2.5.1 and the title counts from the packs. A test changes one figure of the
// built calculation with Set (the builders' edits apply after the derivation) and expects its one
// finding; a change to a pack before the build carries through to the calculation.
//
//   Rsv2014Package package(2015);
//   package.Set(package.Row(0, "205", 3), "22000.06");
//   const std::string calc = package.WriteTo(folder);
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/pack_builder.h"

namespace rovlak::test {

// Columns 3 (the period) and 4 to 6 (its last three months), in kopecks.
using Kopecks4 = std::array<std::int64_t, 4>;

struct Rsv2014Format;

class Rsv2014Package : public PackBuilderOf<Rsv2014Package> {
 public:
  static constexpr const char* kRoot2014 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2014";
  static constexpr const char* kRoot2015 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2015";

  // The format, 2014 or 2015, is also the default calendar year; the 2014 report is the year's
  // ("0"), the 2015 one the half year ("6"). One section-6 pack of three persons of category НР.
  explicit Rsv2014Package(int format);

  int Format() const { return format_; }

  // The calculation's period and the packs' with it.
  Rsv2014Package& CalcPeriod(std::string year, std::string code);
  // One subsection 2.1 per code, in this order; the persons of the packs are dealt to them in turn.
  // The packs' persons are of the category that allows every code (НР when none does).
  Rsv2014Package& TariffCodes(std::vector<std::string> codes);
  // Initial section-6 packs of n persons each (pack numbers 2, 3, ...), built with the package's
  // payer and period.
  Rsv2014Package& InitialPacks(std::size_t packs, std::size_t personsEach);
  // Payments at the additional tariffs in subsection 6.7: the persons of pack k work in class
  // classes[k] ("" for none: sections 2.2 and 2.3; a class: section 2.4), 1 000.00 a month on
  // basis 1 (27-1) and 500.00 on basis 2 (27-2-18), with the special conditions in 6.8 that such
  // payments ask for. Call after InitialPacks.
  Rsv2014Package& AdditionalTariffs(const std::vector<std::string>& classes);
  // Section 4 with rows of additional accruals for earlier periods (additional tariffs and medical
  // insurance, both basis codes; three kinds of row by turns) and its total; section 1 shows them
  // in line 120.
  Rsv2014Package& EarlierAccruals(int rows = 3) { return section4_ = rows, *this; }
  // Section 5 with this many students and its total row.
  Rsv2014Package& Students(int n) { return students_ = n, *this; }

  // The 2014 form's section 3 for tariffs 03 (subsections 3.1 and 3.2) and 09 (3.4), written when
  // the codes hold them; every share and total is derived from these figures. 3.1: the members and
  // the disabled members (columns 3 to 6, in persons).
  Rsv2014Package& DisabledMembers(Kopecks4 members, Kopecks4 disabled) {
    return members_ = members, disabledMembers_ = disabled, *this;
  }
  // 3.2: the disabled persons among the average headcount, which is the title page's in every
  // column (by default two in three of them, rounded up), and their part of the wage fund in per
  // cent; the wage fund is line 200 of the tariff-03 subsection.
  Rsv2014Package& DisabledStaff(std::optional<Kopecks4> disabled, int wagePercent = 40) {
    return disabledStaff_ = disabled, wagePercent_ = wagePercent, *this;
  }
  // 3.4: the activity rows, each a code and its income in kopecks; the total is their sum.
  Rsv2014Package& Activities(std::vector<std::pair<std::string, std::int64_t>> rows) {
    return activities_ = std::move(rows), *this;
  }

  // The packs of list 2.5.1; a change here carries into the calculation.
  std::vector<Section6PackBuilder>& Packs() { return packs_; }
  const std::vector<Section6PackBuilder>& Packs() const { return packs_; }

  // Further entries of section 2.5 naming a file by `name` as written: in list 2.5.1 after the
  // entries of Packs(), with no figures (or, by ListPackAgain, with the figures of pack `index` of
  // Packs(): a pack listed twice, or under another spelling); in list 2.5.2 in this order, the
  // list's total row all zero. Nothing is written for them: File writes a file into the folder.
  enum class List { Initial, Corrective };
  Rsv2014Package& ListFile(List list, std::string name);
  Rsv2014Package& ListPackAgain(std::size_t index, std::string name = {});
  // A file written into the folder beside the packs, listed or not.
  Rsv2014Package& File(std::string name, std::string bytes) {
    return files_.emplace_back(std::move(name), std::move(bytes)), *this;
  }

  // Writes the packs and the calculation into folder; returns the calculation's path.
  std::string WriteAll(const std::string& folder) const;

  // Paths in the calculation, from ПачкаВходящихДокументов, for Set and Remove.
  std::string Root() const;
  std::string Section2() const;
  std::string Subsection(std::size_t index) const;  // the index-th subsection 2.1, from 0
  // A row of subsection 2.1 by its line ("200" to "215") and a column 3 to 6.
  std::string Row(std::size_t index, std::string_view line, int column) const;
  // A line of section 1 ("100" to "150") and a column 3 to 8.
  std::string Section1(std::string_view line, int column) const;
  std::string List251() const;  // ПереченьПачекИсходныхСведенийПУ
  // A subsection of section 3 by its element ("Раздел3_1_ДляОбщественныхОрганизацийИнвалидов").
  std::string Section3(std::string_view subsection) const;

  // The derived figures of subsection 2.1 index, by line, in kopecks (headcounts in persons).
  Kopecks4 Figures(std::size_t index, std::string_view line) const;
  // Those of sections 2.2 and 2.3 by line ("224") and of section 2.4 by line and basis ("268_1").
  Kopecks4 Additional(std::string_view key) const;

 protected:
  void FillPack(XmlElement& pack) const override;
  std::pair<std::string, std::string> DefaultCorrected() const override;
  bool MonthCodes() const override { return true; }

 private:
  const Rsv2014Format& format() const;

  struct ExtraEntry {
    List list;
    std::string name;
    std::optional<std::size_t> pack;  // the pack whose figures the entry states
  };

  int format_;
  std::vector<std::string> codes_{"01"};
  std::vector<Section6PackBuilder> packs_;
  std::vector<ExtraEntry> extraEntries_;
  std::vector<std::pair<std::string, std::string>> files_;  // name, bytes
  int students_ = 0;
  int section4_ = 0;  // rows
  Kopecks4 members_{50, 48, 49, 50}, disabledMembers_{45, 40, 41, 45};
  std::optional<Kopecks4> disabledStaff_;
  int wagePercent_ = 40;
  std::vector<std::pair<std::string, std::int64_t>> activities_{{"92.20", 60000000}, {"74.20", 40000000}};
};

}  // namespace rovlak::test
