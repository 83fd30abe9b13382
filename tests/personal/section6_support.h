// Section-6 packs checked as the calculation checkers call the check: PackageFacts["РСВ"] holds
// the calculation's year, period code and tariff codes.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "personal/Stores.h"
#include "tests/personal/personal_support.h"

namespace rovlak::test {

// An element with children in this order, each only when its text is not null.
inline XmlElement Element(const char* name, std::initializer_list<std::pair<const char*, const char*>> children) {
  XmlElement e(name);
  for (const auto& [child, text] : children)
    if (text) e.Add(child, text);
  return e;
}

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
      XmlElement e = Element("СведенияОкорректировках", {{"НомерСтроки", r.line},
                                                          {"ТипСтроки", r.type},
                                                          {"Квартал", r.quarter},
                                                          {"Год", r.year},
                                                          {"СуммаДоначисленныхВзносовОПС", r.c3},
                                                          {"СуммаДоначисленныхВзносовНаСтраховую", r.c4},
                                                          {"СуммаДоначисленныхВзносовНаНакопительную", r.c5}});
      d.InsertBefore("СтажевыйПериод", std::move(e));
    }
  });
}

// A 6.4 block; a null text leaves the element out.
struct Block64 {
  const char* line;
  const char* type;
  const char* category;
  const char* code;
  const char* month;
  const char* c4;
  const char* c5 = "0";
  const char* c6 = "0";
  const char* c7 = "0";
};

// Replaces the 6.4 blocks of the n-th person document (counted from 1).
inline void Set64(Section6PackBuilder& b, std::size_t person, std::vector<Block64> blocks) {
  const std::string path = b.Person(person);
  b.Change([path, blocks](XmlTree& t) {
    XmlElement& d = Pack(t).At(path);
    while (d.Has("СведенияОсуммеВыплатИвознагражденийВпользуЗЛ")) d.Remove("СведенияОсуммеВыплатИвознагражденийВпользуЗЛ");
    // The blocks go before the first element that follows them.
    const char* next = "СтажевыйПериод";
    for (const char* name : {"СуммаВзносовНаОПС", "СведенияОкорректировках", "СведенияОсуммеВыплатИвознагражденийПоДопТарифу"})
      if (d.Has(name)) {
        next = name;
        break;
      }
    for (const Block64& k : blocks) {
      XmlElement e = Element("СведенияОсуммеВыплатИвознагражденийВпользуЗЛ",
                             {{"НомерСтроки", k.line},
                              {"ТипСтроки", k.type},
                              {"КодКатегории", k.category},
                              {"КодСтроки", k.code},
                              {"Месяц", k.month},
                              {"СуммаВыплатИныхВознаграждений", k.c4},
                              {"НеПревышающиеВсего", k.c5},
                              {"НеПревышающиеПоДоговорам", k.c6},
                              {"ПревышающиеПредельную", k.c7}});
      d.InsertBefore(next, std::move(e));
    }
  });
  b.Rebalance();
}

// A 6.7 row; a null text leaves the element out.
struct Row67 {
  const char* line;
  const char* type;
  const char* classCode;
  const char* code;
  const char* month;
  const char* a4;
  const char* a5;
};

// Adds 6.7 rows to the n-th person document (counted from 1).
inline void Add67(Section6PackBuilder& b, std::size_t person, std::vector<Row67> rows) {
  const std::string path = b.Person(person);
  b.Change([path, rows](XmlTree& t) {
    XmlElement& d = Pack(t).At(path);
    for (const Row67& r : rows) {
      XmlElement e = Element("СведенияОсуммеВыплатИвознагражденийПоДопТарифу",
                             {{"НомерСтроки", r.line},
                              {"ТипСтроки", r.type},
                              {"КодСпециальнойОценкиУсловийТруда", r.classCode},
                              {"КодСтроки", r.code},
                              {"Месяц", r.month},
                              {"СуммаВыплатПоДопТарифу27-1", r.a4},
                              {"СуммаВыплатПоДопТарифу27-2-18", r.a5}});
      d.InsertBefore("СтажевыйПериод", std::move(e));
    }
  });
}

// A special-conditions block of a 6.8 period; null texts leave their elements out.
struct Block68 {
  const char* special = nullptr;   // ОснованиеОУТ
  const char* position = nullptr;  // ПозицияСписка
  const char* leave = nullptr;     // ДекретДети
};
struct Period68 {
  const char* start;
  const char* end;
  std::vector<Block68> blocks = {};
};

// Replaces the 6.8 periods of the n-th person document (counted from 1).
inline void Set68(Section6PackBuilder& b, std::size_t person, std::vector<Period68> periods) {
  const std::string path = b.Person(person);
  b.Change([path, periods](XmlTree& t) {
    XmlElement& d = Pack(t).At(path);
    while (d.Has("СтажевыйПериод")) d.Remove("СтажевыйПериод");
    int line = 0;
    for (const Period68& p : periods) {
      XmlElement e("СтажевыйПериод");
      e.Add("НомерСтроки", std::to_string(++line));
      e.Add("ДатаНачалаПериода", p.start);
      e.Add("ДатаКонцаПериода", p.end);
      if (!p.blocks.empty()) e.Add("КоличествоЛьготныхСоставляющих", std::to_string(p.blocks.size()));
      int n = 0;
      for (const Block68& k : p.blocks) {
        XmlElement& block = e.Add("ЛьготныйСтаж");
        block.Add("НомерСтроки", std::to_string(++n));
        XmlElement& features = block.Add("ОсобенностиУчета");
        if (k.special) features.Children().push_back(Element("ОсобыеУсловияТруда", {{"ОснованиеОУТ", k.special},
                                                                                  {"ПозицияСписка", k.position}}));
        if (k.leave) features.Add("ДекретДети", k.leave);
      }
      d.InsertBefore("ДатаЗаполнения", std::move(e));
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

  // The findings without those of the worked months and the additional-tariff months of 6.8, for
  // tests of 6.4 and 6.7 whose blocks leave months of the insurance period without payments.
  static std::vector<Finding> Without68(std::vector<Finding> fs) {
    std::erase_if(fs, [](const Finding& f) {
      return f.text.starts_with("Если в подразделе 6.8 раздела 6") || f.text.starts_with(" По всем разделам 6");
    });
    return fs;
  }

  std::vector<Finding> CheckWithout68(const Section6PackBuilder& b) { return Without68(Check(b)); }

  // How many of the findings have that text.
  static std::size_t CountOf(const std::vector<Finding>& fs, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(fs.begin(), fs.end(), [&](const Finding& f) { return f.text == text; }));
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
