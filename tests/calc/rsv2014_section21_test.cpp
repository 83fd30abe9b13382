// The 2014 calculation check, section 2.1: the line rules and the rate arithmetic of a subsection
// by the report's year, on figures set directly.
#include <string>
#include <utility>
#include <vector>

#include "tests/calc/SubsectionRules.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;

// Every line in agreement under a tariff without the rule on lines 203 and 206, with amounts above
// the maximum base (203, 208) and a medical line 213 that the 2014 layout holds and the 2015 rules
// want at 0.
const SubsectionRules::Lines kBalanced = {
    {"200", {1200}}, {"201", {100}}, {"202", {50}},  {"203", {50}},  {"204", {1000}}, {"207", {1}}, {"208", {1}},
    {"210", {1200}}, {"211", {100}}, {"212", {50}},  {"213", {50}},  {"214", {1000}},
};

// Takes the lines by value, so the shared kBalanced stays as it is for the next case.
SubsectionRules::Lines With(SubsectionRules::Lines lines, const std::string& line, std::vector<double> columns) {
  // The whole column list of the line is replaced, not merged: after {0} for "213" only column 3
  // is given. Values start at column 3, so {0, 0.002} puts 0.002 into column 4.
  lines[line] = std::move(columns);
  return lines;
}

TEST_F(SubsectionRules, The2014LineRulesByYear) {
  // An empty texts means the case must bring no finding. Texts are compared as a whole list, so an
  // additional finding or another order fails the case too.
  struct Case {
    const char* what;
    const char* code;
    const char* year;
    Lines lines;
    Texts texts;
  };
  const Texts k2015Medical = {
      "213:3 Стр.213 графа 3 должна быть равна стр.210- стр.211- стр.212 по графе 3(Строка 213=1000, Рассчитано =1050)",
      "213:3 Cтрока 213 по графе 3 должна быть равна 0 "};
  const Case cases[] = {
      {"balanced in 2014", "06", "2014", kBalanced, {}},
      {"line 214 not 210 less 211 to 213", "06", "2014", With(kBalanced, "213", {0}),
       {"214:3 Стр.214 графа 3 должна быть равна стр.210- стр.211- стр.212- стр.213 по графе 3(Строка 214=1000, "
        "Рассчитано =1050)"}},
      {"from 2015 line 213 is the base's and must be 0", "06", "2015", kBalanced, k2015Medical},
      {"a report of 2016 runs the rules from 2015 alone", "06", "2016", kBalanced, k2015Medical},
      {"205 + 206 without persons", "06", "2014", {{"205", {0}}, {"206", {0.5}}},
       {"207:3 Если сумма строк 205-206 по графе 3 не равна нулю, то и строка 207 3 не должна равняться нулю(Строка "
        "207=0, Строки 205+206=0,5)"}},
      {"205 + 206 without persons in 2015", "06", "2015", {{"205", {0}}, {"206", {0.5}}}, {}},
      {"205 + 206 without persons in 2016", "06", "2016", {{"205", {0}}, {"206", {0.5}}}, {}},
      {"line 213 of a month at 0.002", "01", "2015", {{"213", {0, 0.002}}},
       {"213:4 Cтрока 213 по графе 4 должна быть равна 0 "}},
      {"line 213 of a month at 0.0005", "01", "2015", {{"213", {0, 0.0005}}}, {}},
      {"line 213 above 203 in 2014", "01", "2014", {{"213", {0.0008}}},
       {"213:3 Значение стр.213 должно быть равно значению  соответствующей графы стр.203(Строка 213:0,0008, Строка "
        "203:0)"}},
      {"line 214 above 204 in 2015", "01", "2015", {{"210", {0.001}}, {"214", {0.001}}},
       {"213:3 Значение стр.213 должно быть равно значению  соответствующей графы стр.204(Строка 213:0,001, Строка "
        "204:0)"}},
      {"line 211 above 201", "01", "2014", {{"200", {150}}, {"201", {150}}, {"210", {150.001}}, {"211", {150.001}}},
       {"211:3 Значение стр.211 должно быть равно значению  соответствующей графы стр.201(Строка 211:150,001, Строка "
        "201:150)"}},
      {"line 212 above 202", "01", "2014", {{"200", {10}}, {"202", {10}}, {"210", {10.001}}, {"212", {10.001}}},
       {"212:3 Значение стр.212 должно быть равно значению  соответствующей графы стр.202(Строка 212:10,001, Строка "
        "202:10)"}},
      {"a base without persons", "01", "2014", {{"200", {150000}}, {"204", {150000}}, {"210", {150000}}, {"214", {150000}}},
       {"207:3 Гр. 3 стр.207 должна иметь ненулевое значение при ненулевом значении гр.3 стр. 204."}},
      {"persons without base", "01", "2014", {{"207", {12}}}, {}},
      {"persons of a month above the period's in 2015", "01", "2015", {{"207", {10, 0, 12}}},
       {"207:3 Гр.3 стр.207 должна иметь значение, не меньше максимального значения граф 4-6 стр.207."}},
      {"persons of a month above the period's in 2014", "01", "2014", {{"207", {10, 0, 12}}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Placed(c.code, c.year, c.lines, false, 2014), c.texts) << c.what;

  // The medical base above the pension one is a warning of level 10 before 2015, of 20 from 2015.
  for (const auto& [year, level] : {std::pair{"2014", "10"}, std::pair{"2015", "20"}}) {
    std::vector<std::string> levels;
    for (const Finding& f : Run("01", year, {{"213", {0.0008}}, {"214", {0.0008}}}, 2014))
      if (f.text.starts_with("Значение стр.213")) levels.push_back(f.caption + "/" + f.level);
    // Caption and level carry the same number, "10/10" in 2014 and "20/20" in 2015. The list has
    // one entry, so a warning that is missing or comes twice fails as well.
    EXPECT_EQ(levels, Texts{std::string(level) + "/" + level}) << year;
  }
}

// Line 334 of section 3.2 against line 200 of a tariff-03 subsection, before the other rules of
// each column.
TEST_F(SubsectionRules, Line334AgainstLine200OfTariff03) {
  struct Case {
    const char* code;
    double line334;
    Texts texts;
  };
  const Case cases[] = {
      {"03", 1000.00005, {}},
      {"03", 1200,
       {"0:0 Если код тарифа указан 03, то значения в строке 334 подраздела 3.2 должно быть не больше строк 200 "
        "подраздела 2.1 по графе 4"}},
      {"01", 1200, {}},
  };
  for (const Case& c : cases) {
    const Lines lines = {{"200", {0, 1000}}, {"201", {0, 1000}}, {"210", {0, 1000}}, {"211", {0, 1000}},
                         {"334", {0, c.line334}}};
    EXPECT_EQ(Placed(c.code, "2014", lines, false, 2014), c.texts) << c.code << " " << c.line334;
  }
}

// The medical accrual is line 215 on base 214 in the 2014 layout; whether it fails does not depend
// on the year, the line and text of the finding do.
TEST_F(SubsectionRules, TheMedicalAccrualByYear) {
  const Lines accrued = {{"214", {1000}}, {"207", {1}}, {"215", {52}}};
  EXPECT_EQ(Placed("01", "2014", accrued, true, 2014),
            Texts{"215:3 Стр.215 гр.3= стр.214гр.3*тариф. (Указано в РСВ :52, Расчитано: 51)"});
  EXPECT_EQ(Placed("01", "2015", accrued, true, 2014),
            Texts{"214:3 Стр.214 гр.3= стр.213гр.3*тариф. (Указано в РСВ :52, Расчитано: 51)"});
  // 51.005 differs from 51 by exactly half a kopeck for the one person, which still passes.
  EXPECT_EQ(Placed("01", "2014", {{"214", {1000}}, {"207", {1}}, {"215", {51.005}}}, true, 2014), Texts{});

  // Tariff 15 has no medical rate: every month is reported, in the 2014 texts.
  EXPECT_EQ(
      Placed("15", "2014", {{"207", {1, 1, 1, 1}}, {"215", {3, 1, 1, 1}}}, true, 2014),
      (Texts{"215:3 Стр.215 гр.3= стр.214гр.3*тариф. (Указано в РСВ :3, Расчитано: 0)",
             "215:4 Стр.215гр.4 = (стр.214гр.3 - стр.214гр.5 - стр.214гр.6) * тариф – (стр.214гр.3 - стр.214гр.4 - "
             "стр.214гр.5 - стр.214гр.6) * тариф  (могут различаться не более чем на значение в 0,5 копейки, умноженное "
             "на количество застрахованных лиц )(Указано в РСВ :1, Расчитано: 0)",
             "215:5 Стр.215гр.5 = (стр.214гр.3 - стр.214гр.6) * тариф – (стр.214гр.3 - стр.214гр.4 - стр.214гр.5 - "
             "стр.214гр.6) * тариф  -  стр.215гр.4.  (Могут различаться не более чем на значение в 0,5 копейки, "
             "умноженное на количество застрахованных лиц)(Указано в РСВ :1, Расчитано: -1)",
             "215:6 Стр.215гр.6=стр.214гр.3*тариф–(стр.214гр.3-стр.214гр.4-стр.214гр.5-стр.214гр.6)* тариф - "
             "(стр.215гр.4 + стр.215гр.5). (Могут различаться не более чем на значение в 0,5 копейки, умноженное на "
             "количество застрахованных лиц)(Указано в РСВ :1, Расчитано: -2)"}));
}

}  // namespace
}  // namespace rovlak::test
