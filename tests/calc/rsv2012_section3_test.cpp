// Section 3 of the 2012-2013 calculations: disabled workers, the shares of 3.2 to 3.4 and 3.6 to
// 3.8, mass media, and the line-120 rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/calc/Rsv2012Check.h"

namespace rovlak::calc::rsv2012 {
namespace {

// Has a slash at both ends: it follows report.Root() directly and a subsection name follows it
// directly.
const std::string kS3 = "/Раздел3РасчетНаПравоПримененияПониженногоТарифа/";
// Has no slash at the end, unlike the names below, because the 2012 format adds "_ФЛ_Инвалиду" to
// it and SplitWorkers uses it as a bare element name.
const std::string kS31 = "Раздел3_1_СведенияДляПримененияПониженногоТарифа";
const std::string kS32 = "Раздел3_2_ДляОбщественныхОрганизацийИнвалидов/";
const std::string kS33 = "Раздел3_3_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов/";
const std::string kS34 = "Раздел3_4_ДляОрганизацийИТ/";
const std::string kS35 = "Раздел3_5_ДляОрганизацийСМИ/";
const std::string kS36 = "Раздел3_6_ДляОрганизацийПрименяющихУСН/";
const std::string kS37 = "Раздел3_7_ДляНекоммерческихОрганизацийПрименяющихУСН/";
const std::string kS38 = "Раздел3_8_ДляОрганизацийОказывающихИнжиниринговыеУслуги/";

// A clean report with every subsection of section 3 beside a tariff-03 subsection.
Rsv2012Report Full(int year) {
  Rsv2012Report report(year);
  // Added behind the report's default subsection. These amounts tie in with subsection 3.1: column
  // 5 is 20000 + 5000 = 25000, the total of the workers' payments that the tests of 3.1 expect for
  // that month.
  report.subsections.push_back(Subsection("03", {100000, 10000, 20000, 30000}, {50000, 5000, 5000, 5000}, {2, 2, 2, 2}));
  report.everySection3 = true;
  return report;
}

// One change to a clean report and the complete list of findings it must cause in one group. An
// empty list means that the change must go unnoticed in that group.
struct Case {
  const char* name;
  // Works on the built tree, so it can produce states the builder does not write, such as missing
  // elements or a second subsection.
  std::function<void(const Rsv2012Report&, XmlTree&)> change;
  std::vector<std::string> found;  // "title|line:column caption|text" of the group's findings
  // Year and group have defaults, so most cases end after found. The group is named where the
  // finding comes from the row reader, which files under "РСВР1".
  int year = 2013;
  const char* group = "РСВР3";
};

// Run turns a case into readable findings and RunAll compares them. A test therefore consists
// mainly of tables of changes and expected strings, and a case passes only if no further finding
// turns up in its group.
class Section3Rules : public Rsv2012Check {
 public:
  std::vector<std::string> Run(const Case& c) {
    const Rsv2012Report report = Full(c.year);
    XmlTree t = report.Build();
    c.change(report, t);
    Check(report, t);
    std::vector<std::string> out;
    auto g = ctx->ResultRegistry->Items(c.group);
    // Entries are numbered from 1 to CNT, and reading them in that order keeps the order of
    // filing, which the expected lists depend on.
    for (int n = 1; n <= g->Items("CNT")->AsInteger(); ++n) {
      auto r = g->Items(n);
      std::string title = r->Items("ZAGOLOVOK")->AsString();
      // Drops the first word of the title. Without a blank find returns npos, npos + 1 wraps to 0
      // and the title stays whole. A second blank after the first word survives, which is why the
      // expected titles of subsection 3.5 start with one.
      title = title.substr(title.find(' ') + 1);
      out.push_back(title + "|" + r->Items("STR")->AsString() + ":" + r->Items("GRF")->AsString() + " " +
                    r->Items("CAPTION")->AsString() + "|" + r->Items("TXT")->AsString());
    }
    return out;
  }
  void RunAll(const std::vector<Case>& cases) {
    // Each case goes through Run with its own report and tree, so changes do not add up from case
    // to case.
    for (const Case& c : cases) EXPECT_EQ(Run(c), c.found) << c.name;
  }
};

std::string S3(const Rsv2012Report& r, const std::string& rest) { return r.Root() + kS3 + rest; }
// Workers are counted from 1. An empty rest addresses the worker's element itself, which is how
// the tests remove one.
std::string Worker(const Rsv2012Report& r, int n, const std::string& rest) {
  return S3(r, kS31 + "/СведенияОработникеИнвалиде[" + std::to_string(n) + "]/" + rest);
}

// The second worker moved into a second subsection 3.1 right after the first, with a copy of the
// total when asked.
void SplitWorkers(const Rsv2012Report& r, XmlTree& t, bool total) {
  using test::XmlElement;
  const std::string first = S3(r, kS31);
  XmlElement& s = t.At(first);
  // Taken by value, as is the total below, because the worker is removed from the first subsection
  // before the copy is put into the second.
  const XmlElement worker = s.At("СведенияОработникеИнвалиде[2]");
  const XmlElement sum = s.At("ИтогоВыплат");
  s.Remove("СведенияОработникеИнвалиде[2]");
  // Directly behind the first subsection, so that both stand next to each other in section 3 and
  // the first one keeps the total.
  XmlElement& second = t.InsertAfter(first, kS31);
  second.Children().push_back(worker);
  if (total) second.Children().push_back(sum);
}

// The blank at the end belongs to the expected text.
const char* const kD1 = "Значение графы дата выдачи должно быть меньше значения в графе дата окончания действия ";

TEST_F(Section3Rules, DisabledWorkers) {
  const auto total = [](const Rsv2012Report& r, XmlTree& t, const char* value) {
    t.Set(S3(r, kS31 + "/ИтогоВыплат/СуммаПоследние2месяц"), value);
  };
  RunAll({
      {"clean", [](const Rsv2012Report&, XmlTree&) {}, {}},
      {"no worker: the total is reported unchecked",
       [](const Rsv2012Report& r, XmlTree& t) {
         // The second worker goes first. Removing [1] before it would turn the second into [1],
         // and [2] would no longer name anything.
         t.Remove(Worker(r, 2, ""));
         t.Remove(Worker(r, 1, ""));
         t.Set(S3(r, kS31 + "/ИтогоВыплат/СуммаПоследние1месяц"), "1");
       },
       {"|0:0 Ошибка|Строка «Итого выплат» подраздела 3.1 не проверена: в подразделе не указан ни один работник"}},
      {"no worker and a total of zeros",
       [](const Rsv2012Report& r, XmlTree& t) {
         t.Remove(Worker(r, 2, ""));
         t.Remove(Worker(r, 1, ""));
         // Without a total row there is nothing left unchecked, so the notice of the case before
         // must not appear.
         t.Remove(S3(r, kS31 + "/ИтогоВыплат"));
       },
       {}},
      // The workers of every subsection 3.1 are read, the total is the first one found.
      {"workers over two subsections", [](const Rsv2012Report& r, XmlTree& t) { SplitWorkers(r, t, false); }, {}},
      {"a total in the second subsection too", [](const Rsv2012Report& r, XmlTree& t) { SplitWorkers(r, t, true); },
       {"|0:0 Ошибка|Строка «Итого выплат» подраздела 3.1 не проверена: проверяется только первая такая строка "
        "подраздела"}},
      {"total off by 0.0005", [&](const Rsv2012Report& r, XmlTree& t) { total(r, t, "25000.0005"); }, {}},
      {"total off by 0.002",
       [&](const Rsv2012Report& r, XmlTree& t) { total(r, t, "25000.002"); },
       {"|0:7 ОШИБКА 30|Значение строки \"Итого выплат\" раздела 3.1, графы 7 должно быть равно сумме графы 7 по всем "
        "строкам данной таблицы, ожидаемое значение: 25000, текущее значение: 25000,002",
        "|0:7 ОШИБКА 30|Значение строки \"Итого выплат\" раздела 3.1, графы 7 должно быть равно сумме значений строк "
        "201,202,203 по графе 5 раздела 2 формы РСВ-1 с кодом тарифа 03., ожидаемое значение: 25000, текущее значение: "
        "25000,002"}},
      {"negative worker payments file no sign finding",
       [](const Rsv2012Report& r, XmlTree& t) {
         // The other worker is raised to 25000, so that -10000 + 25000 = 15000 still equals the
         // total of the month. The case is about the sign alone, and the row reader's group must
         // stay empty.
         t.Set(Worker(r, 1, "СуммыВыплатИвознаграждений/СуммаПоследние1месяц"), "-10000");
         t.Set(Worker(r, 2, "СуммыВыплатИвознаграждений/СуммаПоследние1месяц"), "25000");
       },
       {}, 2013, "РСВР1"},
      {"certificate dates equal",
       [](const Rsv2012Report& r, XmlTree& t) { t.Set(Worker(r, 1, "СведенияИзСправки/ДатаВыдачиСправки"), "31.12.2030"); },
       {}},
      {"issued a day after its expiry",
       [](const Rsv2012Report& r, XmlTree& t) { t.Set(Worker(r, 2, "СведенияИзСправки[2]/ДатаОкончанияДействия"), "31.01.2010"); },
       {std::string("Раздел 3, №п/п: 2|0:0 ОШИБКА 30|") + kD1}},
      {"a third certificate issued after its expiry",
       [](const Rsv2012Report& r, XmlTree& t) {
         // Both dates are set because the third certificate does not come with the clean report.
         // It shows that the check goes on past the second one.
         t.Set(Worker(r, 2, "СведенияИзСправки[3]/ДатаВыдачиСправки"), "01.01.2031");
         t.Set(Worker(r, 2, "СведенияИзСправки[3]/ДатаОкончанияДействия"), "31.12.2030");
       },
       {std::string("Раздел 3, №п/п: 2|0:0 ОШИБКА 30|") + kD1}},
      {"no expiry date",
       [](const Rsv2012Report& r, XmlTree& t) { t.Remove(Worker(r, 1, "СведенияИзСправки/ДатаОкончанияДействия")); },
       {std::string("Раздел 3, №п/п: 1|0:0 ОШИБКА 30|") + kD1}},
      {"no issue date", [](const Rsv2012Report& r, XmlTree& t) { t.Remove(Worker(r, 1, "СведенияИзСправки/ДатаВыдачиСправки")); },
       {}},
      {"an expiry date in another format",
       [](const Rsv2012Report& r, XmlTree& t) { t.Set(Worker(r, 1, "СведенияИзСправки/ДатаОкончанияДействия"), "2030-12-31"); },
       {std::string("Раздел 3, №п/п: 1|0:0 ОШИБКА 30|") + kD1}},
      {"2012: one pair of dates per worker",
       [](const Rsv2012Report& r, XmlTree& t) {
         // In 2012 the dates stand directly under the worker, without a certificate element, and
         // the subsection has its longer name.
         t.Set(r.Root() + kS3 + kS31 + "_ФЛ_Инвалиду/СведенияОработникеИнвалиде[2]/ДатаВыдачиСправки", "01.01.2031");
       },
       {std::string("Раздел 3, №п/п: 2|0:0 ОШИБКА 30|") + kD1}, 2012},
  });
  // A negative total is filed by the row reader under the total's code.
  const auto found = Run({"", [](const Rsv2012Report& r, XmlTree& t) {
                            // The row reader numbers the columns 3 to 6, so the third month is
                            // column 6 here. The rules on the total use the numbers of the printed
                            // form, which are higher by 2: there the second month is column 7.
                            t.Set(S3(r, kS31 + "/ИтогоВыплат/СуммаПоследние3месяц"), "-1");
                          }, {}, 2013, "РСВР1"});
  // Guards the access to found[0]. Only the first finding is compared, as further ones may follow
  // it.
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0], "|0:6 ОШИБКА 30|Значение строки ИТОГ графы 6 не должно быть меньше нуля");

  // 2012: the total row is read beside the rows, never from another section 3.
  const Rsv2012Report twelve = Full(2012);
  XmlTree t = twelve.Build();
  const std::string totalRow = kS31 + "_ФЛ_Инвалиду/ИтогоВыплат";
  const std::string column3 = "/СуммаВсегоСначалаРасчетногоПериода";
  // Read before the row is removed, so that the second section 3 receives the very amount that
  // stood in the first.
  const std::string stated = t.Text(S3(twelve, totalRow + column3));
  t.Remove(S3(twelve, totalRow));
  t.Set(twelve.Root() + "/Раздел3РасчетНаПравоПримененияПониженногоТарифа[2]/" + totalRow + column3, stated);
  Check(twelve, t);
  // The amount now stands in the second section 3 alone. A reader that searched the whole document
  // would find it there and give something other than 0.
  EXPECT_EQ(Value("ИТОГ", "3"), 0);
}

TEST_F(Section3Rules, DisabledWorkersWithoutTariff03) {
  Rsv2012Report report(2013);
  report.everySection3 = true;
  const std::string s31 = report.Root() + kS3 + kS31 + "/";
  // Section 3 with subsection 3.1 alone.
  XmlTree ordered = report.Build();
  ordered.Remove(report.Root() + "/Раздел3РасчетНаПравоПримененияПониженногоТарифа");
  // Worker and total both state 7, which satisfies the sum over the workers and leaves the
  // comparison with section 2 as the single finding.
  ordered.Set(s31 + "СведенияОработникеИнвалиде/СуммыВыплатИвознаграждений/СуммаВсегоСначалаРасчетногоПериода", "7");
  ordered.Set(s31 + "ИтогоВыплат/СуммаВсегоСначалаРасчетногоПериода", "7");
  Check(report, ordered);
  std::vector<std::string> texts;
  for (const Filed& f : Findings())
    if (f.group == "РСВР3") texts.push_back(std::to_string(f.column) + " " + f.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "5 Значение строки \"Итого выплат\" раздела 3.1, графы 5 должно быть равно сумме значений строк "
                       "201,202,203 по графе 3 раздела 2 формы РСВ-1 с кодом тарифа 03., ожидаемое значение: , "
                       "текущее значение: 7"}));
}

// Sets the four columns of a section-3 row of the headcount or shares layout.
void Row(XmlTree& t, const std::string& path, const char* layout, const char* value) {
  for (const char* c : {"Всего", "1месяц", "2месяц", "3месяц"}) t.Set(path + "/" + layout + c, value);
}

TEST_F(Section3Rules, SharesOf32To34) {
  // Returns a change that gives the three rows of 3.2 the same values in all four columns. The
  // inner lambda captures by copy because it is called after this one has returned.
  const auto members = [](const char* all, const char* disabled, const char* share) {
    return [=](const Rsv2012Report& r, XmlTree& t) {
      Row(t, S3(r, kS32 + "ЧисленностьЧленовОрганизации"), "КоличествоЗЛ_", all);
      Row(t, S3(r, kS32 + "ЧисленностьИнвалидов"), "КоличествоЗЛ_", disabled);
      Row(t, S3(r, kS32 + "УдельныйВесЧисленности"), "УдельныйВес_", share);
    };
  };
  // The finding for a share below 80 % in column c. Shares are printed with five decimals and a
  // decimal comma, hence "79,98000".
  const auto threshold80 = [](int c, const char* share) {
    return "|323:" + std::to_string(c) + " 20|Значение строки 323 графы " + std::to_string(c) +
           " должно быть больше либо равно 80% (Указано в РСВ :" + share + ")";
  };
  std::vector<std::string> at7998, at7999, at6401, at6402;
  for (int c = 3; c <= 6; ++c) {
    at7998.push_back(threshold80(c, "79,98000"));
    at7999.push_back(threshold80(c, "79,99000"));
    at6401.push_back(threshold80(c, "64,01000"));
    // In each column the ratio finding comes before the floor finding, and the expected list has
    // to keep that order.
    at6402.push_back("|323:" + std::to_string(c) + " ОШИБКА 30|Значение строки 323 графы " + std::to_string(c) +
                     " должно быть равно отношению строк 322 и 321 по данной графе, умноженному на 100% (Указано в РСВ "
                     ":64,02000, Расчитано: 63,01000)");
    at6402.push_back(threshold80(c, "64,02000"));
  }
  // The stated share may differ from the ratio by one point: 6301 of 10000 is 63.01, so 64.01
  // passes and 64.02 is filed. The floor of 80 % is tighter: 79.99 is still below it, but 79.995
  // is accepted.
  RunAll({
      {"3.2 at 80 %", members("50", "40", "80"), {}},
      {"3.2 at 79.98 %: the warning only", members("5000", "3999", "79.98"), at7998},
      {"3.2 at 79.99 %: below its floor", members("10000", "7999", "79.99"), at7999},
      {"3.2 at 79.995 %", members("200000", "159990", "79.995"), {}},
      // 63.01 computed: binary puts 64.01 just over a point away; the floor files all the same.
      {"3.2 a point over the ratio", members("10000", "6301", "64.01"), at6401},
      {"3.2 a kopeck beyond", members("10000", "6301", "64.02"), at6402},
  });
  // Changes a single cell and leaves the rest of the clean report as it is. The cases below call
  // the returned change at once, several in a row for one column.
  const auto one = [](const std::string& path, const char* value) {
    return [=](const Rsv2012Report& r, XmlTree& t) { t.Set(S3(r, path), value); };
  };
  const std::string s32 = kS32, s33 = kS33, s34 = kS34;
  RunAll({
      {"3.2 with 2 of 3 members at 66.67: the ratio holds unrounded",
       [&](const Rsv2012Report& r, XmlTree& t) {
         one(s32 + "ЧисленностьЧленовОрганизации/КоличествоЗЛ_Всего", "3")(r, t);
         one(s32 + "ЧисленностьИнвалидов/КоличествоЗЛ_Всего", "2")(r, t);
         one(s32 + "УдельныйВесЧисленности/УдельныйВес_Всего", "66.67")(r, t);
       },
       {threshold80(3, "66,67000")}},
      {"3.2 with no member and a share of 5",
       [&](const Rsv2012Report& r, XmlTree& t) {
         // With no members the ratio is taken as 0 and not divided. The stated 5 is off by more
         // than a point and is filed, but the 80 % floor is not applied to that column.
         one(s32 + "ЧисленностьЧленовОрганизации/КоличествоЗЛ_Всего", "0")(r, t);
         one(s32 + "ЧисленностьИнвалидов/КоличествоЗЛ_Всего", "0")(r, t);
         one(s32 + "УдельныйВесЧисленности/УдельныйВес_Всего", "5")(r, t);
       },
       {"|323:3 ОШИБКА 30|Значение строки 323 графы 3 должно быть равно отношению строк 322 и 321 по данной графе, "
        "умноженному на 100% (Указано в РСВ :5,00000, Расчитано: 0,00000)"}},
      {"3.3 with 1 of 8 and 13 %: 12.5 rounds to 12",
       [&](const Rsv2012Report& r, XmlTree& t) {
         // 1 / 8 is 12.5 %, rounded to the even 12. The stated 13 is one point away and passes the
         // ratio rule, so the floor of 50 % is the only finding.
         one(s33 + "СреднесписочнаяЧисленность/КоличествоЗЛ_1месяц", "8")(r, t);
         one(s33 + "СреднесписочнаяЧисленностьИнвалидов/КоличествоЗЛ_1месяц", "1")(r, t);
         one(s33 + "УдельныйВесЧисленности/УдельныйВес_1месяц", "13")(r, t);
       },
       {"|333:4 30|Значение строки 333 графы 4 должно быть больше либо равно 50% (Указано в РСВ :13,00000)"}},
      {"3.3 with 1 of 8 and 13.5 %",
       [&](const Rsv2012Report& r, XmlTree& t) {
         one(s33 + "СреднесписочнаяЧисленность/КоличествоЗЛ_1месяц", "8")(r, t);
         one(s33 + "СреднесписочнаяЧисленностьИнвалидов/КоличествоЗЛ_1месяц", "1")(r, t);
         // The pair to the case above: 13.5 is 1.5 away from 12 and is filed. Had 12.5 been
         // rounded up to 13, the difference would be 0.5 and the rule would stay quiet.
         one(s33 + "УдельныйВесЧисленности/УдельныйВес_1месяц", "13.5")(r, t);
       },
       {"|333:4 ОШИБКА 30|Значение строки 333 графы 4 должно быть равно отношению строк 332 и 331 по данной графе, "
        "умноженному на 100 (Указано в РСВ :13,50000, Расчитано: 12,00000)",
        "|333:4 30|Значение строки 333 графы 4 должно быть больше либо равно 50% (Указано в РСВ :13,50000)"}},
      {"3.3 at 49.99 % passes",
       [&](const Rsv2012Report& r, XmlTree& t) {
         one(s33 + "СреднесписочнаяЧисленностьИнвалидов/КоличествоЗЛ_2месяц", "50")(r, t);
         // Here 49.99 is accepted against a floor of 50, unlike the 79.99 of subsection 3.2, so
         // the two floors must not be given one common comparison.
         one(s33 + "УдельныйВесЧисленности/УдельныйВес_2месяц", "49.99")(r, t);
       },
       {}},
      {"3.3 payroll of 0 with a headcount: the pay share is 0",
       [&](const Rsv2012Report& r, XmlTree& t) {
         // A payroll of 0 gives a ratio of 0, which agrees with the stated 0. The headcount is not
         // 0, so the 25 % floor still applies and is filed.
         one(s33 + "ФондОплатыТруда/РасчетСумм/СуммаВсегоСначалаРасчетногоПериода", "0")(r, t);
         one(s33 + "ЗарплатаИнвалидов/РасчетСумм/СуммаВсегоСначалаРасчетногоПериода", "0")(r, t);
         one(s33 + "УдельныйВесЗарплатыИнвалидов/УдельныйВес_Всего", "0")(r, t);
       },
       {"|336:3 30|Значение строки 336 графы 3 должно быть больше либо равно 25% (Указано в РСВ :0,00000)"}},
      {"3.3 headcount of 0: the pay share's floor is skipped",
       [&](const Rsv2012Report& r, XmlTree& t) {
         // The pay share is 0 against a computed 30, so its ratio is filed. With no headcount
         // neither the 50 % floor nor the 25 % floor is applied, although both shares are 0.
         one(s33 + "СреднесписочнаяЧисленность/КоличествоЗЛ_Всего", "0")(r, t);
         one(s33 + "СреднесписочнаяЧисленностьИнвалидов/КоличествоЗЛ_Всего", "0")(r, t);
         one(s33 + "УдельныйВесЧисленности/УдельныйВес_Всего", "0")(r, t);
         one(s33 + "УдельныйВесЗарплатыИнвалидов/УдельныйВес_Всего", "0")(r, t);
       },
       {"|336:3 ОШИБКА 30|Значение строки 336 графы 3 должно быть равно отношению строк 334 и 335 по данной графе, "
        "умноженному на 100 (Указано в РСВ :0,00000, Расчитано: 30,00000)"}},
      {"3.4 with no income and no share: the 90 % rule",
       [&](const Rsv2012Report& r, XmlTree& t) {
         // No income and no share agree with each other, yet the 90 % floor is still filed: 3.4
         // does not exempt an empty column as 3.2 and 3.3 do.
         one(s34 + "СуммаДоходовПоНКвсего/СуммаДоходаПоПредшествующему", "0")(r, t);
         one(s34 + "СуммаДоходовИТизНих/СуммаДоходаПоПредшествующему", "0")(r, t);
         one(s34 + "ДоляДоходовИТ/ДоляДоходаПоПредшествующему", "0")(r, t);
       },
       {"|343:3 30|Значение строки 343 графы 3 должно быть больше либо равно 90% (Указано в РСВ :0,00000)"}},
  });
}

TEST_F(Section3Rules, MassMedia) {
  // Builds a subsection 3.5 from rows of code, income and share. A null income or share leaves
  // that element out, and a null total leaves out the total, so absence can be told from 0.
  const auto rows = [](std::vector<std::vector<const char*>> rows, const char* total) {
    return [=](const Rsv2012Report& r, XmlTree& t) {
      // The rows of the clean report go first, from the last to the first so that the index of the
      // other stays right. Rows left behind would take part in the comparison of the codes.
      t.Remove(S3(r, kS35 + "СведенияПоВидуДеятельности[2]"));
      t.Remove(S3(r, kS35 + "СведенияПоВидуДеятельности[1]"));
      t.Remove(S3(r, kS35 + "ИтогоПоВсемВидамДеятельности"));
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string row = S3(r, kS35 + "СведенияПоВидуДеятельности[" + std::to_string(i + 1) + "]/");
        t.Set(row + "КодПоОКВЭД", rows[i][0]);
        if (rows[i][1]) t.Set(row + "ДоходыПоВидуЭД", rows[i][1]);
        if (rows[i][2]) t.Set(row + "ДоляДохода", rows[i][2]);
      }
      if (total) t.Set(S3(r, kS35 + "ИтогоПоВсемВидамДеятельности"), total);
    };
  };
  // A second subsection 3.5 after the first, with the row of 01.11 (40, 40) and a total when given.
  const auto twice = [](std::function<void(const Rsv2012Report&, XmlTree&)> first, const char* total) {
    // Copies the first change into the returned lambda, which runs it later, when the case is
    // executed.
    return [=](const Rsv2012Report& r, XmlTree& t) {
      // Runs before the second subsection is written, since it clears and fills the first one.
      first(r, t);
      const std::string second = S3(r, "Раздел3_5_ДляОрганизацийСМИ[2]/");
      // Chosen to fit a total of 100 in the first subsection: 40 / 100 is 40 %, and the 60 of code
      // 92.20 stays the larger share. A row set against the wrong total would be filed.
      t.Set(second + "СведенияПоВидуДеятельности/КодПоОКВЭД", "01.11");
      t.Set(second + "СведенияПоВидуДеятельности/ДоходыПоВидуЭД", "40");
      t.Set(second + "СведенияПоВидуДеятельности/ДоляДохода", "40");
      if (total) t.Set(second + "ИтогоПоВсемВидамДеятельности", total);
    };
  };
  // The blank at the front is what Run leaves of the title, and the two at the end belong to the
  // text.
  const std::string largest =
      " Раздел 3.5|0:4 30|Доля дохода приходящаяся на ОКВЭДы 92.20 + 92.40, или 22.12 + 22.13 должна быть наибольшей  ";
  // A share may differ from income / total * 100 by one point: 150 / 200 is 75, so 74 passes and
  // 73.99 is filed. A pair of codes is added up, 92.20 and 92.40 giving 30 + 30 above 60 only with
  // their real shares of 40 and 30, that is 70. The two pairs are not added to each other, and one
  // of them must be strictly larger than the other codes: 50 against 50 fails, 51 passes.
  RunAll({
      {"rows without a total: Z at the income column", rows({{"92.20", "600", "60"}}, nullptr),
       {"|0:3 ОШИБКА 30|Значение \"Итого по всем видам деятельности\" раздела 3.5 не может равнятся нулю, если "
        "заполнена хотя бы одна строка в данном разделе "}},
      {"a total without rows: no rule reads it", rows({}, "200"),
       {"|0:0 Ошибка|Строка «Итого по всем видам деятельности» подраздела 3.5 не проверена: в подразделе не указан ни "
        "один вид деятельности"}},
      {"a share off by exactly 1", rows({{"92.20", "150", "74"}, {"01.11", "50", "25"}}, "200"), {}},
      // 64.01 computed: binary puts 63.01 just over a point away.
      {"a share a point under, in figures binary cannot hold",
       rows({{"92.20", "6401", "63.01"}, {"01.11", "3599", "35.99"}}, "10000"), {}},
      {"a share a point over", rows({{"92.20", "6401", "65.01"}, {"01.11", "3599", "35.99"}}, "10000"), {}},
      {"a share a kopeck beyond", rows({{"92.20", "6401", "63"}, {"01.11", "3599", "35.99"}}, "10000"),
       {" Раздел 3.5, №п/п: 1|0:4 ОШИБКА 30|Значение графы 4  должно быть равно графа 3/Итого*100 (Указано в РСВ "
        ":63,00000, Расчитано: 64,01000)"}},
      {"a share off by 1.01", rows({{"92.20", "150", "73.99"}, {"01.11", "50", "25"}}, "200"),
       {" Раздел 3.5, №п/п: 1|0:4 ОШИБКА 30|Значение графы 4  должно быть равно графа 3/Итого*100 (Указано в РСВ "
        ":73,99000, Расчитано: 75,00000)"}},
      {"a pair above the other codes", rows({{"92.20", "40", "40"}, {"92.40", "30", "30"}, {"01.11", "60", "60"}}, "100"), {}},
      {"the other code at least each pair",
       rows({{"92.20", "30", "30"}, {"22.12", "30", "30"}, {"01.11", "40", "40"}}, "100"), {largest}},
      {"a tie", rows({{"92.20", "50", "50"}, {"01.11", "50", "50"}}, "100"), {largest}},
      {"a tie broken by the other pair", rows({{"92.20", "50", "50"}, {"01.11", "50", "50"}, {"22.12", "51", "51"}}, "100"),
       {}},
      {"a code with a blank or written short is another code",
       rows({{" 92.20", "60", "60"}, {"92.2", "40", "40"}}, "100"), {largest}},
      // The rows of every subsection 3.5 are read, the total is the first one found.
      {"rows over two subsections", twice(rows({{"92.20", "60", "60"}}, "100"), nullptr), {}},
      {"a total in the second subsection too", twice(rows({{"92.20", "60", "60"}}, "100"), "40"),
       {"|0:0 Ошибка|Строка «Итого по всем видам деятельности» подраздела 3.5 не проверена: проверяется только первая "
        "такая строка подраздела"}},
      {"a row without its share counts 0", rows({{"92.20", "60", "60"}, {"01.11", "40", nullptr}}, "100"),
       {" Раздел 3.5, №п/п: 2|0:4 ОШИБКА 30|Значение графы 4  должно быть равно графа 3/Итого*100 (Указано в РСВ "
        ":0,00000, Расчитано: 40,00000)"}},
  });
}

TEST_F(Section3Rules, IncomeSharesOf36To38AndLine120) {
  // A null value removes the element, any other text is written to it. That lets one list mix
  // absent elements with zeros.
  const auto set = [](std::vector<std::pair<std::string, const char*>> values) {
    return [=](const Rsv2012Report& r, XmlTree& t) {
      // Both branches are cast to void so that the conditional expression has one type, whatever
      // Set and Remove return.
      for (const auto& [path, value] : values) value ? (void)t.Set(S3(r, path), value) : (void)t.Remove(S3(r, path));
    };
  };
  // Absent elements of 3.6 count as 0 and fail the 70 % floor, while a 3.7 column without income
  // is exempt. In 3.8, 5 / 8 is 62.5, rounded to 62, so 63.5 is 1.5 away and filed. A stated 100.5
  // is within a point of 100 but is filed for exceeding 100. The 89.99 agrees with its ratio and
  // fails the 90 % floor alone.
  RunAll({
      {"3.6 with all three elements absent",
       set({{kS36 + "СуммаДоходаПоСтатье346_15НКвсего", nullptr},
            {kS36 + "СуммаДоходаПоСтатье58ИзНих", nullptr},
            {kS36 + "ДоляДоходаПоСтатье58", nullptr}}),
       {"|363:3 30|Значение строки 363 графы 3 должно быть больше либо равно 70% (Указано в РСВ :0,00000)"}},
      {"3.7 with a zero share and no income in column 3",
       set({{kS37 + "СуммаДоходовВсего/СуммаДоходаПоПредшествующему", "0"},
            {kS37 + "ДоляДоходов/ДоляДоходаПоПредшествующему", "0"}}),
       {}},
      {"3.7 at 69.99 % in column 4", set({{kS37 + "ДоляДоходов/ДоляДоходаПоТекущему", "69.99"}}),
       {"|375:4 ОШИБКА 30|Значение строки 375 графы 4 должно быть равно отношению суммы строк 372,373, 374 к строке 371 "
        "по данной графе, умноженному на 100 и не может быть больше 100%(Указано в РСВ :69,99000, Расчитано: 80,00000)",
        "|375:4 30|Значение строки 375 графы 4 должно быть больше либо равно 70% (Указано в РСВ :69,99000)"}},
      {"3.8 with 5 of 8 (62.5 rounds to 62) and 63.5",
       set({{kS38 + "СуммаДоходовПоНКвсего/СуммаДоходаПоПредшествующему", "8"},
            {kS38 + "СуммаДоходовОтИнжинирингаИзНих/СуммаДоходаПоПредшествующему", "5"},
            {kS38 + "ДоляДоходовИнжиниринг/ДоляДоходаПоПредшествующему", "63.5"}}),
       {"|383:3 ОШИБКА 30|Значение строки 383 графы 3 должно быть равно отношению строк 382 и 381 по данной графе, "
        "умноженному на 100  и не может быть больше 100%(Указано в РСВ :63,50000, Расчитано: 62,00000)",
        "|383:3 30|Значение строки 383 графы 3 должно быть больше либо равно 90% (Указано в РСВ :63,50000)"}},
      {"3.8 at 100.5 % against 100", set({{kS38 + "ДоляДоходовИнжиниринг/ДоляДоходаПоТекущему", "100.5"},
                                          {kS38 + "СуммаДоходовОтИнжинирингаИзНих/СуммаДоходаПоТекущему", "1000"}}),
       {"|383:4 ОШИБКА 30|Значение строки 383 графы 4 должно быть равно отношению строк 382 и 381 по данной графе, "
        "умноженному на 100  и не может быть больше 100%(Указано в РСВ :100,50000, Расчитано: 100,00000)"}},
      {"3.8 at 89.99 %", set({{kS38 + "ДоляДоходовИнжиниринг/ДоляДоходаПоТекущему", "89.99"},
                              {kS38 + "СуммаДоходовОтИнжинирингаИзНих/СуммаДоходаПоТекущему", "900"}}),
       {"|383:4 30|Значение строки 383 графы 4 должно быть больше либо равно 90% (Указано в РСВ :89,99000)"}},
  });
  // Line 120 without section 4: a kopeck files, nothing or less does not; 2012 has no such rule.
  for (const char* sum : {"0.01", "0", "-5"}) {
    for (int year : {2013, 2012}) {
      const auto found = Run({"", [&](const Rsv2012Report& r, XmlTree& t) {
                                t.Set(r.Section1("120") + "/ОПСстраховаяЧасть", sum);
                              }, {}, year});
      std::vector<std::string> line120;
      for (const auto& f : found)
        if (f.find("|120:3") != std::string::npos) line120.push_back(f);
      const bool files = year == 2013 && std::string(sum) == "0.01";
      EXPECT_EQ(line120, files ? std::vector<std::string>{"|120:3 30|Если заполнена строка 120 РСВ-1, должен "
                                                          "присутствовать раздел 4"}
                               : std::vector<std::string>{})
          << sum << " " << year;
    }
  }
}

}  // namespace
}  // namespace rovlak::calc::rsv2012
