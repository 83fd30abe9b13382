// SZV-6-1/SZV-6-2, SZV-6-3 and SZV-6-4 packs checked the way the package checks call them, each pack in a
// folder of its own, with the reference database for the address and period look-ups.
#pragma once
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "personal/Stores.h"
#include "tests/personal/personal_support.h"
#include "tests/support/package_builder.h"

namespace rovlak::test {

class SzvPackTest : public PackDbTest {
 protected:
  // Checks the builder's pack under its file name (or `name`); returns the findings this check
  // filed, of every group. The stores other than the findings carry over from check to check.
  template <class Builder>
  std::vector<Finding> Check(const Builder& b, const std::string& name = {}) {
    const std::string folder = dir.File(std::to_string(++packs_));
    std::filesystem::create_directory(folder);
    LoadedPack pack(b.WriteTo(folder, name));
    ctx.ResultRegistry = NewMultiArray();
    const std::string fileName = name.empty() ? b.FileName() : name;
    if constexpr (std::is_same_v<Builder, Szv64PackBuilder>)
      CheckSzv64Pack(ctx, "", fileName, pack);
    else if constexpr (std::is_same_v<Builder, Szv63PackBuilder>)
      CheckSzv63Pack(ctx, fileName, pack);
    else
      CheckSzv61Pack(ctx, "", fileName, pack);
    return Findings(ctx);
  }

  static std::size_t CountOf(const std::vector<Finding>& fs, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(fs.begin(), fs.end(), [&](const Finding& f) { return f.text == text; }));
  }
  // Findings whose text begins with `head`.
  static std::vector<Finding> Starting(const std::vector<Finding>& fs, const std::string& head) {
    std::vector<Finding> out;
    for (const Finding& f : fs)
      if (f.text.rfind(head, 0) == 0) out.push_back(f);
    return out;
  }

  int packs_ = 0;
};

// The amount text of an element of the built tree, moved by `kopecks`.
inline void Shift(XmlTree& t, const std::string& path, std::int64_t kopecks) {
  XmlElement& e = Pack(t).At(path);
  e.SetText(Amount(std::llround(std::stod(e.Text()) * 100) + kopecks));
}

// A row of payments at the additional tariffs of an SZV-6-4 record (a null text leaves the element
// out), after the rows it has.
inline void AddTariffRow(Szv64PackBuilder& b, std::size_t record, const char* type, const char* month,
                         const char* amount27_1, const char* amount27_2_18) {
  const std::string path = b.Record(record);
  XmlElement row("СуммаВыплатИвознагражденийПоДопТарифу");
  if (month) row.Add("Месяц", month);
  row.Add("ТипСтроки", type);
  if (amount27_1) row.Add("СуммаВыплатПоДопТарифу27-1", amount27_1);
  if (amount27_2_18) row.Add("СуммаВыплатПоДопТарифу27-2-18", amount27_2_18);
  b.Change([path, row](XmlTree& t) { Pack(t).At(path).InsertBefore("СуммаВзносовНаСтраховую", row); });
}

// A block of special working conditions 27-1 (list 1) on the record's period, with a leave code
// when given.
template <class Builder>
void AddBlock27_1(Builder& b, const std::string& record, const char* leave = nullptr) {
  const std::string leaveCode = leave ? leave : "";
  b.Change([record, leaveCode](XmlTree& t) {
    XmlElement& period = Pack(t).At(record + "/СтажевыйПериод");
    period.Add("КоличествоЛьготныхСоставляющих", "1");
    XmlElement& block = period.Add("ЛьготныйСтаж");
    block.Add("НомерСтроки", "1");
    XmlElement& features = block.Add("ОсобенностиУчета");
    XmlElement& special = features.Add("ОсобыеУсловияТруда");
    special.Add("ОснованиеОУТ", "27-1");
    special.Add("ПозицияСписка", "1010100А-17531");
    if (!leaveCode.empty()) features.Add("ДекретДети", leaveCode);
  });
}

}  // namespace rovlak::test
