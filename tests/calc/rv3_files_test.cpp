// The RV-3 reports through the library's CheckFile3: schema, file-level and text rules, address and
// content checks in one call. A clean report gives no finding at all; one changed figure per rule
// family gives its one entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "tests/calc/Rv3Report.h"
#include "tests/support/appfolder.h"
#include "tests/support/protocol_reader.h"

namespace rovlak::test::rv3 {
namespace {

// One protocol entry reduced to the fields compared here. All five are text, as the protocol gives
// them, so line "100" and level "30" are matched as strings.
struct Entry {
  std::string section, line, column, level, text;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Entry;
// without it a failed comparison would print raw bytes instead of the entry.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.section << ", " << e.line << ", " << e.column << ", " << e.level << ", \"" << e.text << "\"}";
}

// Shorthand for a finding of the form's own rules at level 30. Entries of the row reader (РСВ1) or
// the schema (СТРУКТУРА), and those of level 40, are written out or compared field by field.
Entry Rv3(const char* line, const char* column, std::string text) { return {"РВ3", line, column, "30", std::move(text)}; }

// Runs a report through the library the way a caller does: write a file, call CheckFile3, read the
// protocol it names and turn its findings into entries in protocol order.
class Rv3FilesTest : public ::testing::Test {
 protected:
  std::vector<Entry> Check(const Rv3Report& r) { return Check(r.File()); }
  // Takes raw file text, so a test can also pass a report it has edited by hand and that Rv3Report
  // could not produce.
  std::vector<Entry> Check(const std::string& file) {
    const std::string path = reports.File(rsv2::kFileName);
    // The file goes to disk in Windows-1251, and the protocol is decoded from the same encoding
    // below. Binary mode keeps the line breaks as they are in the text.
    const std::string bytes = text::ToCp1251(file);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffer; the library opens the file by its path and must find it
    // complete.
    std::fclose(f);
    const std::string protocolPath = app.CheckFile3(path, reports.Path() + "/", "XML");
    const Protocol p = ReadProtocol(text::FromCp1251(ReadFile(protocolPath)));
    // The protocol has been parsed into p by now, so its file can go and does not pile up over the
    // many checks of one test.
    std::remove(protocolPath.c_str());
    std::vector<Entry> entries;
    for (const Protocol::Finding& f : p.findings) entries.push_back({f.section, f.line, f.column, f.level, f.text});
    return entries;
  }

  AppFolder app;
  TempDir reports;
};

// Covers the whole chain with one changed figure or group of figures per rule family. For the
// rate, a base of 1000000.60 at 14 % is 140000.084, rounded to 140000; a stated 140002 is two
// roubles off and files, since one rouble is tolerated.
TEST_F(Rv3FilesTest, OneEntryPerRuleFamily) {
  // Both forms word this rule alike, so the two section 1 cases share the text.
  const std::string rule10 =
      "Показатель строки 150 «Остаток взносов по дополнительному тарифу, подлежащих уплате на конец отчетного "
      "периода» должен быть равен разности строк 130 и 140";
  struct Case {
    const char* what;
    Kind kind;
    std::function<void(Rv3Report&)> change;
    std::vector<Entry> entries;
  } const cases[] = {
      {"flight crews, clean", Kind::FlightCrew, [](Rv3Report&) {}, {}},
      {"flight crews of 2010 with code 22, clean", Kind::FlightCrew,
       [](Rv3Report& r) {
         // Code 22 has its lower rate only from 2011 on. In 2010 the full 14 % applies, and the
         // report must still come out clean.
         r.year = "2010";
         r.code = "22";
       },
       {}},
      {"flight crews, large base, clean", Kind::FlightCrew,
       [](Rv3Report& r) {
         // At 14 % this accrues 2800000000, more than a signed 32-bit number holds. The three
         // months add up to 15000000000, below column 3, so the base rule stays quiet.
         r.fig.Pin("200.3", "20000000000");
         for (const char* c : {"200.4", "200.5", "200.6"}) r.fig.Pin(c, "5000000000");
       },
       {}},
      {"flight crews, opening balance of 2010", Kind::FlightCrew,
       [](Rv3Report& r) {
         r.year = "2010";
         r.fig.Pin("100", "500");
       },
       {Rv3("100", "3", "Строка 100 в  Расчете за 2010 год должна быть равна  \"0\" ")}},
      {"flight crews, rate", Kind::FlightCrew, [](Rv3Report& r) { r.fig.Pin("110", "140002"); },
       {Rv3("110", "3",
            "Значение показателя по графе 3 строки 110 должно быть равно произведению показателя графы 3 строки 200 "
            "на дополнительный тариф. Текущее значение: 140002, ожидаемое значение: 140000")}},
      {"flight crews, section 1", Kind::FlightCrew, [](Rv3Report& r) { r.fig.Pin("150", "1"); },
       {Rv3("150", "3", rule10)}},
      // A kopeck over column 3 is beyond the row reader's tolerance too.
      {"flight crews, base", Kind::FlightCrew, [](Rv3Report& r) { r.fig.Pin("200.3", "600000.59"); },
       {{"РСВ1", "200", "3", "30",
         "Значение строки 200 графы \"Всего с начала расчетного периода\" (600000,59) должно быть больше или равно "
         "сумме граф за 1,2,3 месяцы (600000,6) по данной строке."},
        Rv3("200", "3",
            "Показатель графы 3 строки 200 Расчета за отчетный период должен быть больше или равен сумме граф 4-6 "
            "строки 200 Расчета за отчетный период")}},
      {"flight crews, debt", Kind::FlightCrew, [](Rv3Report& r) { r.fig.Pin("530", "301"); },
       {Rv3("530", "3",
            "Строка 530 графа должна быть равна разности строк 510 и 520. Текущее значение: 301, ожидаемое "
            "значение: 300")}},
      {"flight crews, row reader", Kind::FlightCrew, [](Rv3Report& r) { r.fig.Pin("200.4", "-1"); },
       {{"РСВ1", "200", "4", "30", "Значение строки 200 графы 4 не должно быть меньше нуля"}}},
      {"social security, clean", Kind::SocialSecurity, [](Rv3Report&) {}, {}},
      {"social security of 2012 with code 22, clean", Kind::SocialSecurity,
       [](Rv3Report& r) {
         r.year = "2012";
         r.code = "22";
       },
       {}},
      {"social security, rate", Kind::SocialSecurity, [](Rv3Report& r) { r.fig.Pin("113", "42002"); },
       {Rv3("113", "3",
            "Значение показателя по графе 3 строки 113 должно быть равно произведению показателя графы 6 строки 220 "
            "на дополнительный тариф. Текущее значение: 42002, ожидаемое значение: 42000")}},
      {"social security, negative accrual", Kind::SocialSecurity, [](Rv3Report& r) { r.fig.Pin("114", "-1"); },
       {Rv3("0", "0", "Все значения Расчета, кроме строк 100,130, 140-144, 150 должны иметь положительное значение"),
        Rv3("114", "3", "Значение показателя строки 114 (-1) «Итого» должно быть равно сумме строк 111-113(84000)")}},
      {"social security, section 1", Kind::SocialSecurity, [](Rv3Report& r) { r.fig.Pin("150", "1"); },
       {Rv3("150", "3", rule10)}},
      {"social security, base", Kind::SocialSecurity, [](Rv3Report& r) {
         // Rows 200 and 220 are both pinned, so that Derive() cannot bring one into step with the
         // other. The shift in row 220 is too small for the rate rule: 300000.31 x 14 % still
         // rounds to 42000.
         r.fig.Pin("200.6", "302500.30");
         r.fig.Pin("220.6", "300000.31");
       },
       {Rv3("220", "6",
            "Показатель графы 6 строки 220 Расчета должен равнятся разности строк 200 и 210 по указанной графе")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rv3Report r(c.kind);
    c.change(r);
    // Comes after the change, so that sums and accruals follow the pinned figures and a single
    // rule is broken.
    r.Derive();
    EXPECT_EQ(Check(r), c.entries);
  }
}

// A base of 1e23, beyond 64 bits, is checked like any other figure: its rate rules file (their
// expected figures as extended precision holds them) and the debt of 2009 is checked after them;
// nothing ends the check.
TEST_F(Rv3FilesTest, NoBaseIsTooLargeToCheck) {
  for (Kind kind : {Kind::FlightCrew, Kind::SocialSecurity}) {
    SCOPED_TRACE(kind == Kind::FlightCrew ? "flight crews" : "social security");
    Rv3Report r(kind);
    r.Derive();
    r.fig.Pin(r.RateRow() + ".3", "100000000000000000000000");
    r.fig.Pin("530", "301");
    const std::vector<Entry> entries = Check(r);
    // Only the places are compared, since the expected amounts in the texts depend on the
    // precision of the calculation.
    std::vector<std::string> places;
    for (const Entry& e : entries) {
      // Level 40 would mean that a part of the check was given up instead of carried out.
      EXPECT_NE(e.level, "40") << e.text;
      places.push_back(e.section + " " + e.line + ":" + e.column);
    }
    EXPECT_NE(std::find(places.begin(), places.end(), "РВ3 110:3"), places.end());
    // The debt rule runs last for flight crews, so its entry at the end shows that the check got
    // through the oversized base.
    if (kind == Kind::FlightCrew) {
      EXPECT_EQ(places.back(), "РВ3 530:3");
    }
  }
}

// Undeclared attributes on the root of a clean report: one is one blocking schema finding, as
// before; a few hundred are listed up to a hundred and the rest counted in one finding; past the
// parser's limit the report is one parse finding, made at once however large the report is.
TEST_F(Rv3FilesTest, UndeclaredAttributesOnTheRoot) {
  const std::string clean = Rv3Report().File();
  // Puts n attributes a0, a1 and so on right behind the root's name. The names differ because a
  // repeated attribute would make the XML malformed and end in a parse error instead of schema
  // findings. The lambda returns a string by value, so the reference that insert() gives is copied
  // before the local goes away.
  const auto withAttributes = [&clean](int n) {
    std::string attributes;
    for (int i = 0; i < n; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
    std::string file = clean;
    return file.insert(file.find("<ФайлЗЮК") + std::string("<ФайлЗЮК").size(), attributes);
  };
  // The parser's reasons end with a line break.
  const std::string notAllowed = "Атрибут 'a0' не допускается в элементе 'ФайлЗЮК'.\n";
  EXPECT_EQ(Check(withAttributes(1)), (std::vector<Entry>{{"СТРУКТУРА", "2", "17", "30", notAllowed}}));

  const std::vector<Entry> many = Check(withAttributes(300));
  // 100 listed entries, a0 to a99, and one that counts the remaining 300 - 100 = 200. ASSERT stops
  // the test here, because the indexing below needs the full size.
  ASSERT_EQ(many.size(), 101u);
  EXPECT_EQ(many[0].text, notAllowed);
  EXPECT_EQ(many[99].text, "Атрибут 'a99' не допускается в элементе 'ФайлЗЮК'.\n");
  EXPECT_EQ(many[100].level, "40");
  EXPECT_EQ(many[100].text,
            "Ошибок с кодом -1072898024 в файле слишком много, чтобы перечислить все: перечислены первые 100, "
            "не перечислено ещё 200.");

  // Far above the limit of 956, so parsing itself fails: there is one entry of level 40 and no
  // list of attributes.
  const std::vector<Entry> past = Check(withAttributes(100000));  // 1.2 MB
  ASSERT_EQ(past.size(), 1u);
  EXPECT_EQ(past[0].level, "40");
  EXPECT_EQ(past[0].text, "Превышено допустимое число атрибутов элемента: не более 956\n");
}

}  // namespace
}  // namespace rovlak::test::rv3
