// The three RSV-2 report types through the library: schema, file-level and text rules, address and
// content checks in one call. A clean report gives no finding at all; one changed figure per rule
// family gives its one entry in section "РСВ2".
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/calc/Rsv2Reports.h"
#include "tests/support/appfolder.h"

namespace rovlak::test::rsv2 {
namespace {

// One error entry of the protocol, with line and column kept as the text the XML holds. The
// defaulted comparison covers all six fields, heading included, and both places that build an
// entry by braces depend on this field order.
struct Entry {
  std::string section, line, column, level, text, heading;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Entry.
// Without it a failed comparison would print raw bytes instead of the fields.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.section << ", " << e.line << ", " << e.column << ", " << e.level << ", \"" << e.text << "\", \""
      << e.heading << "\"}";
}

class Rsv2FilesTest : public ::testing::Test {
 protected:
  // Takes a report through the library as a file: it is written in code page 1251, checked, and
  // the protocol is read back from the path that CheckFile3 returns. Every call within a test
  // writes to the same path, so each case overwrites the report of the one before.
  std::vector<Entry> Check(const std::string& reportText) {
    const std::string path = reports.File(kFileName);
    WriteBytes(path, text::ToCp1251(reportText));
    const std::string protocolPath = app.CheckFile3(path, reports.Path() + "/", "XML");
    xml::Document protocol;
    // EXPECT and not ASSERT, because a fatal assertion cannot return from a function with a
    // result. The failure must be recorded here: an empty list is just what the clean cases
    // expect, so a protocol that did not load could otherwise pass for a clean report.
    EXPECT_TRUE(protocol.LoadFile(protocolPath)) << protocolPath;
    std::remove(protocolPath.c_str());
    std::vector<Entry> entries;
    // Takes the errors of all sections and not only "РСВ2", so an unexpected schema or address
    // finding also breaks a case.
    for (const xml::Node& n : protocol.SelectNodes("//Протокол/Ошибка"))
      entries.push_back({n.SelectSingleNode("Раздел").Text(), n.SelectSingleNode("Строка").Text(),
                         n.SelectSingleNode("Графа").Text(), n.SelectSingleNode("Тип").Text(),
                         n.SelectSingleNode("Текст").Text(), n.SelectSingleNode("Заголовок").Text()});
    return entries;
  }

  AppFolder app;
  TempDir reports;
};

// The defaults fit an ordinary error: level "30" and a heading that ends in a blank. Findings
// about a member pass their own heading, and the warning about the member count also passes level
// "20".
Entry Rsv2(const char* line, const char* column, std::string text, std::string heading = "Ошибка ",
           const char* level = "30") {
  return {"РСВ2", line, column, level, std::move(text), std::move(heading)};
}

TEST_F(Rsv2FilesTest, SelfEmployed2010) {
  struct Case {
    const char* what;
    std::function<void(SelfEmployedReport&)> change;
    std::vector<Entry> entries;
  } const cases[] = {
      {"clean", [](SelfEmployedReport&) {}, {}},
      {"section 1", [](SelfEmployedReport& r) { r.fig.Pin("130.6", "1049.3"); },
       {Rsv2("130", "6",
             "Строка 130 графа 6 должна быть равна сумме строк 100, 110 и 120 по данной графе. Текущее значение: "
             "1049,3, ожидаемое значение: 1049,2")}},
      {"period", [](SelfEmployedReport& r) { r.periods[0].start = "01.12.2009"; },
       {Rsv2("0", "0",
             "Дата начала и окончания предпринимательской или иной профессиональной деятельности должны быть в "
             "пределах  расчетного периода ")}},
      // Line 110 columns 3 + 4 against the periods' 10 392 within 0.02, whatever binary makes of the sums.
      {"pension parts two kopecks over", [](SelfEmployedReport& r) { r.fig.Pin("110.3", "7274.42"); }, {}},
      {"pension parts two kopecks under", [](SelfEmployedReport& r) { r.fig.Pin("110.3", "7274.38"); }, {}},
      {"pension parts three kopecks over", [](SelfEmployedReport& r) { r.fig.Pin("110.3", "7274.43"); },
       {Rsv2("110", "3",
             "Неправильный расчет по тарифу Строка 110 графа 3 + Строка 110 графа 4 = МРОТ x тариф x М + МРОТ x тариф / "
             "Кн x Дн + МРОТ x тариф / Ко x До. Текущее значение: 10392,03, ожидаемое значение: 10392")}},
      {"fixed contribution", [](SelfEmployedReport& r) { r.fig.Pin("110.6", "1039.21"); },
       {Rsv2("110", "6",
             "Неправильный расчет по тарифу Строка 110 графа 6 = МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x "
             "тариф / Ко x До. Текущее значение: 1039,21, ожидаемое значение: 1039,2")}},
      {"farm members", [](SelfEmployedReport& r) { r.fig.Pin("total.5", "151"); },
       {Rsv2("0", "5",
             "Значение показателя строки «Итого» графы 5 должно быть равно сумме  начисленных взносов по "
             "соответствующей графе по списку. Текущее значение:151,ожидаемое значение: 150")}},
      {"debt", [](SelfEmployedReport& r) { r.fig.Pin("530.3", "101"); },
       {Rsv2("530", "3",
             "Строка 530 графа 3 должна быть равна разности строк 510 и 520 по данной графе.Текущее значение:101,"
             "ожидаемое значение: 100")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SelfEmployedReport r;
    c.change(r);
    r.Derive();
    EXPECT_EQ(Check(InPack(r.Root())), c.entries);
  }
}

TEST_F(Rsv2FilesTest, FarmHeads) {
  // The two blanks after "Ошибка" are the heading's own trailing one and the leading one of the
  // member text. Both members of the report share this identity, so it also fits the case that
  // changes m2.
  const std::string member = "Ошибка  СНИЛС:123-456-789 64 ФИО: ИВАНОВ ИВАН ИВАНОВИЧ";
  struct Case {
    const char* what;
    std::function<void(FarmReport&)> change;
    std::vector<Entry> entries;
  } const cases[] = {
      {"clean", [](FarmReport&) {}, {}},
      {"clean without funded parts", [](FarmReport& r) { r.members[0].funded = r.members[1].funded = false; }, {}},
      {"section 1", [](FarmReport& r) { r.fig.Pin("150.5", "51"); },
       {Rsv2("150", "5",
             "Значение показателя строки 150 графы 5 должно быть равно строка 130 графа 5 - строка 140 графа 5. "
             "Текущее значение: 51, ожидаемое значение: 50")}},
      {"period", [](FarmReport& r) { r.members[0].end = "31.01.2013"; },
       {Rsv2("0", "0",
             "Дата начала и окончания предпринимательской или иной профессиональной деятельности должны быть в "
             "пределах  расчетного периода ")}},
      {"member", [](FarmReport& r) { r.fig.Pin("m2.medical", "2821.9"); },
       {Rsv2("0", "9",
             "Неправильно указаны взносы на ОМС. (МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x тариф / Ко x До) "
             "Текущее значение: 2\u00A0821,90, ожидаемое значение: 2\u00A0821,93",
             member)}},
      {"totals", [](FarmReport& r) { r.fig.Pin("total.7", "44265.7"); },
       {Rsv2("0", "7", "Сумма строк по графе 7 раздела 2 РСВ-2 должна быть равна строке итого по той же графе.")}},
      // The members' 44 265.60 and 13 279.68 against the totals and line 110 within 0.02.
      {"a total two kopecks over", [](FarmReport& r) { r.fig.Pin("total.7", "44265.62"); }, {}},
      {"a total two kopecks under", [](FarmReport& r) { r.fig.Pin("total.7", "44265.58"); }, {}},
      {"a total three kopecks over", [](FarmReport& r) { r.fig.Pin("total.7", "44265.63"); },
       {Rsv2("0", "7", "Сумма строк по графе 7 раздела 2 РСВ-2 должна быть равна строке итого по той же графе.")}},
      {"line 110 two kopecks over", [](FarmReport& r) { r.fig.Pin("110.4", "13279.70"); }, {}},
      {"line 110 two kopecks under", [](FarmReport& r) { r.fig.Pin("110.4", "13279.66"); }, {}},
      {"line 110 three kopecks under", [](FarmReport& r) { r.fig.Pin("110.4", "13279.65"); },
       {Rsv2("110", "4", "Сумма строк по графе 8 раздела 2 РСВ-2 должна быть равна графе 4 строки 110 раздела 1.")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FarmReport r;
    c.change(r);
    r.Derive();
    EXPECT_EQ(Check(InPack(r.Root())), c.entries);
  }
}

TEST_F(Rsv2FilesTest, Format2014) {
  struct Case {
    const char* what;
    std::function<void(Farm2014Report&)> change;
    std::vector<Entry> entries;
  } const cases[] = {
      {"clean", [](Farm2014Report&) {}, {}},
      {"title", [](Farm2014Report& r) { r.fig.Pin("members", "0"); },
       {Rsv2("0", "0",
             "В элементе \"Количество членов фермерских хозяйств\" должно быть указано количество отличное от нуля",
             "Предупреждение ", "20")}},
      {"section 1", [](Farm2014Report& r) { r.fig.Pin("110.5", "1"); },
       {Rsv2("110", "4", "Значения граф 4 и 5 строки 110 должны отсутствовать")}},
      {"member", [](Farm2014Report& r) { r.section3[0].start = "2015-01-01"; },
       {Rsv2("0", "5", "Значение графы 6 раздела 3 должно быть больше значния графы 5 раздела 3",
             "Ошибка  №1 СИДОРОВ СИДОР СИДОРОВИЧ")}},
      {"fixed payment", [](Farm2014Report& r) { r.fig.Pin("s2.2.7", "17328.5"); },
       {Rsv2("0", "7",
             "Неправильно указаны взносы на ОПС (МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x тариф / Ко x "
             "До).  Текущее значение: 17\u00A0328,50, ожидаемое значение: 17\u00A0328,48",
             "Ошибка  №2 СИДОРОВ СИДОР СИДОРОВИЧ")}},
      {"totals", [](Farm2014Report& r) { r.fig.Pin("s3.total.8", "601"); },
       {Rsv2("0", "8",
             "Значение показателя строки 'Итого' графы 8 раздела 3 должно быть равно сумме начисленных страховых "
             "взносов по соответствующей графеИтого: 601, Сумма по строкам: 600")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Farm2014Report r;
    c.change(r);
    r.Derive();
    // This format is wrapped by UnderFile, while the two older report types go through InPack.
    EXPECT_EQ(Check(UnderFile(r.Root())), c.entries);
  }
}

}  // namespace
}  // namespace rovlak::test::rsv2
