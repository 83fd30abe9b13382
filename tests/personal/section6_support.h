// Section-6 packs checked as the calculation checkers call the check: PackageFacts["РСВ"] holds
// the calculation's year, period code and tariff codes.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "personal/Stores.h"
#include "tests/personal/personal_support.h"

namespace rovlak::test {

// A row of subsection 6.6; a null text leaves the element out.
struct Row66 {
  const char* line;
  const char* type;
  const char* quarter;
  const char* year;
  const char* c3 = nullptr;
  const char* c4 = nullptr;
  const char* c5 = nullptr;
};

// Adds 6.6 rows to the n-th person document (counted from 1).
inline void Add66(Section6PackBuilder& b, std::size_t person, std::vector<Row66> rows) {
  const std::string path = b.Person(person);
  b.Change([path, rows](XmlTree& t) {
    XmlElement& d = Pack(t).At(path);
    for (const Row66& r : rows) {
      XmlElement e("СведенияОкорректировках");
      if (r.line) e.Add("НомерСтроки", r.line);
      e.Add("ТипСтроки", r.type);
      if (r.quarter) e.Add("Квартал", r.quarter);
      if (r.year) e.Add("Год", r.year);
      if (r.c3) e.Add("СуммаДоначисленныхВзносовОПС", r.c3);
      if (r.c4) e.Add("СуммаДоначисленныхВзносовНаСтраховую", r.c4);
      if (r.c5) e.Add("СуммаДоначисленныхВзносовНаНакопительную", r.c5);
      d.InsertBefore("СтажевыйПериод", std::move(e));
    }
  });
}

class Section6Test : public PackTest {
 protected:
  // The calculation the packs belong to; without this call, the one each pack states.
  void Calculation(std::int32_t year, std::int32_t quarter, const std::string& tariffs) {
    calculationSet_ = true;
    SetCalculation(year, quarter, tariffs);
  }

  // Checks the builder's pack under its file name (or `name`), each pack in a folder of its own;
  // returns the findings of group "СЗВ" filed by this check.
  std::vector<Finding> Check(const Section6PackBuilder& b, const std::string& name = {}) {
    if (!calculationSet_) SetCalculation(std::stoi(b.Year()), std::stoi(b.Quarter()), b.TariffCodes());
    const std::string folder = dir.File(std::to_string(++packs_));
    std::filesystem::create_directory(folder);
    LoadedPack pack(b.WriteTo(folder, name));
    const std::size_t before = Findings(ctx).size();
    CheckSection6Pack(ctx, "", name.empty() ? b.FileName() : name, pack);
    const std::vector<Finding> all = Findings(ctx);
    std::vector<Finding> out;
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i].group == "СЗВ") out.push_back(all[i]);
    return out;
  }

  static std::vector<std::string> TextsOf(const std::vector<Finding>& fs) {
    std::vector<std::string> out;
    for (const auto& f : fs) out.push_back(f.text);
    return out;
  }

  int packs_ = 0;

 private:
  void SetCalculation(std::int32_t year, std::int32_t quarter, const std::string& tariffs) {
    CalculationYear(ctx)->SetAsInteger(year);
    CalculationQuarter(ctx)->SetAsInteger(quarter);
    CalculationTariffs(ctx)->SetAsString(tariffs);
  }
  bool calculationSet_ = false;
};

}  // namespace rovlak::test
