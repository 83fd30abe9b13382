// The SPV-2 register check: one case per finding, on registers of the builder.
#include <filesystem>

#include "personal/InsurancePeriods.h"
#include "personal/Stores.h"
#include "platform/format/format.h"
#include "tests/personal/personal_support.h"
#include "tests/support/same_day.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

// The texts, pinned once: a finding with another text is rule 0.
const char* const kTexts[] = {
    "",
    "Неправильно заполнен элемент \"ДатаСоставления\"",
    "Код категории должен совпадать в описи и в СПВ",
    "Блоки должны быть уникальны по значению элемента Страховой номер",
    "ИНН должен быть одинаковым во всех документах в реестре",
    "КПП должен быть одинаковым во всех документах в реестре",
    "Наименование страхователя должно быть одинаковым во всех документах в реестре",
    "Регистрационный номер страхователя должен быть одинаковым во всех документах в реестре",
    "Тип cведений должен быть одинаковым во всех документах в реестре",
    "Элементы «Отчетный период» и «Календарный год» в заголовке раздела 6 равняться элементам «Отчетный период» и "
    "«Календарный год» по всем разделам 6 с типом «ИСХОДНАЯ»",
    "Корректируемый отчетный период должен быть одинаковым во всех документах в реестре",
    "КорректируемыйОтчетныйПериод должен быть равным либо раньше, чем ОтчетныйПериод",
    "Если тип сведений принимает значение «КОРРЕКТИРУЮЩАЯ» или «ОТМЕНЯЮЩАЯ», то должен быть заполнен  блок  "
    "«КорректируемыйОтчетныйПериод»",
    "Если тип сведений принимает значение «ИСХОДНАЯ», то блок  «КорректируемыйОтчетныйПериод» должен отсутствовать",
    "Неправильно заполнен элемент \"ДатаЗаполнения\"",
    "ДатаЗаполнения (",
    "Дата заполнения не должна превышать текущую дату",
    "При значении «ИСХОДНАЯ» или «КОРРЕКТИРУЮЩАЯ» элемента Тип сведений должен быть указаны блок Стажевый период и "
    "элементы Признак начисления страховых взносов на ОПС, Признак начисления страховых взносов по дополнительному "
    "тарифу",
    "При значении «ОТМЕНЯЮЩАЯ» элемента Тип сведений должны отсутствовать блок Стажевый период и элементы Признак "
    "начисления страховых взносов на ОПС, Признак начисления страховых взносов по дополнительному тарифу",
    "При значении «НЕТ» элемента Признак начисления страховых взносов на ОПС указание значения «СДП» и «ФЛ» в элементе "
    "Код категории недопустимо",
    "При значениях «СДП» и «ФЛ» элемента Код категории элемент Признак начисления страховых взносов по "
    "дополнительному тарифу должен принимать значение «НЕТ» ",
    "При значении «НЕТ» элемента Признак начисления страховых взносов по дополнительному тарифу во всех блоках "
    "Стажевый период элемент Количество льготных составляющих должен быть равен нулю",
    "При значении элемента Код категории, равном \"СДП\", элемент Количество льготных составляющих и блоки Льготный "
    "Стаж не могут быть указаны",
};

// Turns a message into its index in kTexts, which is the rule number used by the expected
// findings. Inserting a text in the middle of the table therefore renumbers the rules after it,
// including the 15 named here. Rule 15 is matched by its beginning because the message goes on
// with details; the others must match whole. A text not in the table gives 0.
int RuleOf(const std::string& text) {
  for (int r = 1; r < static_cast<int>(std::size(kTexts)); ++r)
    if (r == 15 ? text.starts_with(kTexts[r]) : text == kTexts[r]) return r;
  return 0;
}

// A finding of the register: its rule, level, column, the document it names (0: empty title) and
// whether it names the document's first insurance period.
struct Spv2Finding {
  // 0 stands for a text outside kTexts, such as those of the insurance period check.
  int rule;
  int doc;
  int column;
  bool period = false;
  const char* level = "30";
  bool operator==(const Spv2Finding&) const = default;
};
// GoogleTest finds this through the namespace of its argument, so it must stay beside the struct;
// without it a failed comparison would print raw bytes.
void PrintTo(const Spv2Finding& f, std::ostream* os) {
  *os << "{" << f.rule << ", doc " << f.doc << ", col " << f.column << (f.period ? ", period" : "") << ", " << f.level
      << "}";
}

// Document n (from 1) carries НомерВпачке n + 1.
Spv2Finding Doc(int rule, int n, bool numbered = true) { return {rule, n, numbered ? n + 1 : 0}; }

// Writes a register, runs the SPV-2 check on it and reduces the findings to short records that a
// table can list. Their order is kept, so expected lists must follow the order of filing.
class Spv2Test : public PackTest {
 protected:
  // The content findings (group "СЗВ") of the register.
  std::vector<Spv2Finding> Check(const Spv2RegisterBuilder& b) {
    // A test may call Check many times on one context. Fresh results and an empty list of checked
    // files keep an earlier register from showing up in the next.
    ctx.ResultRegistry = NewMultiArray();
    ctx.CheckedFiles.clear();
    // A folder for each run keeps registers of the same file name apart.
    const std::string folder = dir.File(std::to_string(++runs_));
    fs::create_directory(folder);
    LoadedPack pack(b.WriteTo(folder));
    CheckSpv2Pack(ctx, "", b.FileName(), pack);
    std::vector<Spv2Finding> out;
    for (const Finding& f : Findings(ctx)) {
      // Drops the other groups, so a schema failure would look like a register without findings;
      // tests that care about it read Findings(ctx) themselves.
      if (f.group != "СЗВ") continue;
      EXPECT_EQ(f.caption, f.level);
      EXPECT_EQ(f.file, b.FileName());
      // Starts as a finding with no document, 0; the heading fills in the rest below. A level
      // other than 20 or 30 becomes "?", which no expected finding has.
      Spv2Finding got{RuleOf(f.text), 0, f.column, false, f.level == "20" ? "20" : f.level == "30" ? "30" : "?"};
      // The opening word depends on the level: a warning for 20, an error otherwise.
      const std::string head = std::string(f.level == "20" ? "Предупреждение " : "Ошибка ") + "при проверке документа №";
      if (f.heading.starts_with(head)) {
        // The heading gives the number in the pack, one more than the document's place among the
        // documents: 3 there is document 2. std::stoi stops at the first character that is not a
        // digit, so the rest of the heading does no harm.
        got.doc = std::stoi(f.heading.substr(head.size())) - 1;
        got.period = f.heading.ends_with(", стажевой период № 1");
      } else {
        // Findings that name no document, such as the one for a missing date of composition, must
        // have exactly this short title.
        EXPECT_EQ(f.heading, "Ошибка ") << f;
      }
      out.push_back(got);
    }
    return out;
  }

  // Returns a change that gives document n a corrected period, for registers whose other documents
  // have none. The year and quarter are held as pointers, so pass literals or strings that live
  // until the change is applied.
  static std::function<void(XmlTree&)> Corrected(const Spv2RegisterBuilder& b, int n, const char* year,
                                                  const char* quarter) {
    // The path is worked out now and copied into the change, which then needs the builder no more.
    const std::string doc = b.Document(n);
    return [doc, year, quarter](XmlTree& t) {
      // Placed right after the reporting period, since the order of elements matters to the
      // schema.
      XmlElement& c = Pack(t).InsertAfter(doc + "/ОтчетныйПериод", "КорректируемыйОтчетныйПериод");
      c.Add("Квартал", quarter);
      c.Add("Год", year);
    };
  }

  // Raised before use, so the first folder of a test is "1".
  int runs_ = 0;
};

// The base for the other tests: they change a default register, so whatever they find comes from
// their change. Findings(ctx) is read here instead of the result of Check, which covers the schema
// group as well.
TEST_F(Spv2Test, DefaultRegistersGiveNoFinding) {
  for (const char* type : {"ИСХОДНАЯ", "КОРРЕКТИРУЮЩАЯ", "ОТМЕНЯЮЩАЯ"}) {
    Spv2RegisterBuilder b;
    b.InfoType(type);
    Check(b);
    EXPECT_TRUE(Findings(ctx).empty()) << type << "\n" << Dump(Findings(ctx));
  }
}

TEST_F(Spv2Test, TheRegisterIsItsFirstDocument) {
  Spv2RegisterBuilder b;
  // Document 1 alone gets quarter 6, so finding 6 in the record shows which document it was taken
  // from.
  b.Set(b.Document(1) + "/ОтчетныйПериод/Квартал", "6");
  Check(b);
  PackFileRecord record = PackFileRecord::Find(ctx, b.FileName());
  EXPECT_EQ(record.Text(PackField::Quarter), "6");
  EXPECT_EQ(record.Text(PackField::Year), "2014");
  EXPECT_EQ(record.Text(PackField::Category), "НР");
  EXPECT_FALSE(record.Has(PackField::Checked));
  EXPECT_EQ(ctx.PackageFacts->Count(), 1) << "the package facts start afresh";
}

TEST_F(Spv2Test, OneCasePerFinding) {
  // The changes hold these by reference, because they are still empty when the table is built and
  // get their values just before each change runs. They are declared ahead of the table so that
  // they outlive it.
  std::string today, tomorrow;  // of the day each case is checked on
  struct Case {
    const char* what;
    std::function<void(Spv2RegisterBuilder&)> change;
    std::vector<Spv2Finding> want;
  };
  // Each case changes a default register and lists the findings in full, so side effects are
  // written out too: another type in document 2 brings rule 8 and, for want of a corrected period,
  // rule 12. The dates turn on the date of composition, 10.01.2015: filling on that day passes,
  // the day after gives rule 15, and a date of tomorrow adds rule 16.
  const std::vector<Case> cases = {
      {"no date of composition", [](auto& b) { b.Remove(std::string(b.kInventory) + "/ДатаСоставления"); }, {{1, 0, 0}}},
      {"a category other than the first document's",
       [](auto& b) { b.Set(b.Document(2) + "/КодКатегории", "ВЖНР"); },
       {Doc(2, 2)}},
      {"a category rule with the first document's category",
       [](auto& b) {
         // Documents 2 and 3 keep their own category, yet get rules 19 and 20, which concern СДП
         // and ФЛ. The flags are judged by the category of document 1, and the differing category
         // is reported besides.
         b.Set(b.Document(1) + "/КодКатегории", "СДП")
             .Set(b.Document(2) + "/ПризнакНачисленияВзносовОПС", "НЕТ")
             .Set(b.Document(3) + "/ПризнакНачисленияВзносовПоДопТарифу", "ДА");
       },
       {Doc(2, 2), Doc(19, 2), Doc(2, 3), Doc(20, 3)}},
      {"an insurance number twice",
       [](auto& b) { b.Set(b.Document(3) + "/СтраховойНомер", b.PersonList()[0].number); },
       {Doc(3, 3, false)}},
      {"an insurance number twice after an empty surname",
       [](auto& b) {
         // Without a surname in document 1 its number is not held against document 3, although the
         // numbers are equal.
         b.Set(b.Document(1) + "/ФИО/Фамилия", "").Set(b.Document(3) + "/СтраховойНомер", b.PersonList()[0].number);
       },
       {}},
      {"another INN", [](auto& b) { b.Set(b.Document(2) + "/НалоговыйНомер/ИНН", "7701234568"); }, {Doc(4, 2)}},
      {"no KPP", [](auto& b) { b.Remove(b.Document(2) + "/НалоговыйНомер/КПП"); }, {Doc(5, 2)}},
      {"another short name", [](auto& b) { b.Set(b.Document(2) + "/НаименованиеКраткое", "ООО ДРУГОЕ"); }, {Doc(6, 2)}},
      {"another short name, the inventory without one",
       [](auto& b) {
         // The names are compared when both sides have one. With none in the inventory the
         // difference goes unreported, as it does in the next case, where the document lacks it.
         b.Set(b.Document(2) + "/НаименованиеКраткое", "ООО ДРУГОЕ")
             .Remove(std::string(b.kInventory) + "/СоставительПачки/НаименованиеКраткое");
       },
       {}},
      {"another short name, the document without one",
       [](auto& b) { b.Remove(b.Document(2) + "/НаименованиеКраткое"); },
       {}},
      {"another registration number",
       [](auto& b) { b.Set(b.Document(2) + "/РегистрационныйНомер", "002-001-000002"); },
       {Doc(7, 2)}},
      {"another type", [](auto& b) { b.Set(b.Document(2) + "/ТипСведений", "КОРРЕКТИРУЮЩАЯ"); },
       {Doc(8, 2), Doc(12, 2)}},
      {"another year", [](auto& b) { b.Set(b.Document(2) + "/ОтчетныйПериод/Год", "2013"); }, {Doc(9, 2)}},
      {"a later document corrects, the first does not",
       [](auto& b) { b.Change(Corrected(b, 2, "2013", "0")); },
       {Doc(10, 2), Doc(13, 2)}},
      {"no date of filling", [](auto& b) { b.Remove(b.Document(2) + "/ДатаЗаполнения"); }, {Doc(14, 2, false)}},
      {"filled on the date of composition", [](auto& b) { b.Set(b.Document(2) + "/ДатаЗаполнения", "10.01.2015"); }, {}},
      {"filled after the date of composition",
       [](auto& b) { b.Set(b.Document(2) + "/ДатаЗаполнения", "11.01.2015"); },
       {Doc(15, 2, false)}},
      {"filled today", [&](auto& b) { b.Set(b.Document(2) + "/ДатаЗаполнения", today); }, {Doc(15, 2, false)}},
      {"filled tomorrow", [&](auto& b) { b.Set(b.Document(2) + "/ДатаЗаполнения", tomorrow); },
       {Doc(15, 2, false), Doc(16, 2)}},
      {"an initial document without its flag",
       [](auto& b) { b.Remove(b.Document(2) + "/ПризнакНачисленияВзносовОПС"); },
       {Doc(17, 2)}},
      {"category ФЛ without contributions",
       [](auto& b) {
         // The category is set for the whole register, so rule 2 stays quiet, and the flags are
         // changed in document 1 alone.
         b.Categories({"ФЛ"}).Set(b.Document(1) + "/ПризнакНачисленияВзносовОПС", "НЕТ");
         b.Set(b.Document(1) + "/ПризнакНачисленияВзносовПоДопТарифу", "ДА");
       },
       {Doc(19, 1), Doc(20, 1)}},
  };
  for (const Case& c : cases) {
    // The dates and the register are built inside the callback from the day it receives, so they
    // agree with each other and a further call would make them anew.
    const auto found = test::OnOneDay([&](double day) {
      today = fmt::DateToStr(day);
      // Day values count whole days, so adding 1 gives the next date.
      tomorrow = fmt::DateToStr(day + 1);
      Spv2RegisterBuilder b;
      c.change(b);
      return Check(b);
    });
    EXPECT_EQ(found, c.want) << c.what;
  }
}

TEST_F(Spv2Test, CorrectionPeriods) {
  // Quarter "0" stands for the whole year, so it can't be compared as a plain number: a correction
  // of quarter 4 is in order against 2014/0, but comes too late against 2014/3. A later year is
  // refused even when both quarters are 0.
  struct {
    const char* what;
    const char* type;
    const char* year;
    const char* quarter;
    const char* corYear;
    const char* corQuarter;
    int rule;  // filed for each of the three documents, 0 for none
  } cases[] = {
      {"quarter 4 against quarter 3", "КОРРЕКТИРУЮЩАЯ", "2014", "3", "2014", "4", 11},
      {"quarter 4 against the year", "КОРРЕКТИРУЮЩАЯ", "2014", "0", "2014", "4", 0},
      {"a later year", "КОРРЕКТИРУЮЩАЯ", "2014", "0", "2015", "0", 11},
      {"an earlier year", "ОТМЕНЯЮЩАЯ", "2014", "0", "2013", "0", 0},
  };
  for (const auto& c : cases) {
    Spv2RegisterBuilder b;
    b.Period(c.year, c.quarter).InfoType(c.type).Corrected(c.corYear, c.corQuarter);
    std::vector<Spv2Finding> want;
    // The three documents share type and periods, so a broken rule is filed once for each of them,
    // with column 0.
    if (c.rule != 0)
      for (int n = 1; n <= 3; ++n) want.push_back(Doc(c.rule, n, false));
    EXPECT_EQ(Check(b), want) << c.what;
  }
  // A cancelling document without its correction block, one with a flag.
  Spv2RegisterBuilder b;
  // Document 1 stays as the builder made it and must give nothing. Document 2 loses its block,
  // which is rule 12, and document 3 gains a flag that a cancelling document may not have, rule
  // 18.
  b.InfoType("ОТМЕНЯЮЩАЯ").Remove(b.Document(2) + "/КорректируемыйОтчетныйПериод");
  b.InsertBefore(b.Document(3) + "/ДатаЗаполнения", "ПризнакНачисленияВзносовОПС", "ДА");
  EXPECT_EQ(Check(b), (std::vector<Spv2Finding>{Doc(12, 2), Doc(18, 3)}));
}

TEST_F(Spv2Test, PeriodRulesOfTheCategoryAndTheAdditionalTariff) {
  // A block the period rules accept, declared by its count.
  auto withBlock = [](Spv2RegisterBuilder& b, const char* count) {
    // The change refers to the builder itself, so the builder must live until the register is
    // written; the tests below keep each one in a named variable.
    return b.Change([&b, count](XmlTree& t) {
      XmlElement& p = Pack(t).At(b.Document(1) + "/СтажевыйПериод");
      p.Add("КоличествоЛьготныхСоставляющих", count);
      // A count of "0" is written without a block, so count and blocks agree.
      if (std::string(count) == "0") return;
      XmlElement& block = p.Add("ЛьготныйСтаж");
      block.Add("НомерСтроки", "1");
      // Territorial conditions with РКС satisfy the block rules, leaving the finding to the
      // register's own rule.
      block.Add("ОсобенностиУчета").Add("ТерриториальныеУсловия").Add("ОснованиеТУ", "РКС");
    });
  };
  Spv2RegisterBuilder none;
  EXPECT_EQ(Check(withBlock(none, "0")), std::vector<Spv2Finding>{});
  Spv2RegisterBuilder one;
  // One block on a document whose additional tariff flag is as built gives rule 21. It is a
  // warning, level 20, and names the insurance period.
  EXPECT_EQ(Check(withBlock(one, "1")), (std::vector<Spv2Finding>{{21, 1, 2, true, "20"}}));
  Spv2RegisterBuilder sdp;
  sdp.Categories({"СДП"});
  // For СДП the element may not be present at all, so even a count of "0" is reported, and at
  // level 30.
  EXPECT_EQ(Check(withBlock(sdp, "0")), (std::vector<Spv2Finding>{{22, 1, 2, true}}));
}

TEST_F(Spv2Test, InsurancePeriodsAreCheckedWithTheRegistersPeriodAndColumn0) {
  Spv2RegisterBuilder b;
  // The new end date is one day past 31.12.2014, the last day of the register's period.
  b.Remove(b.Document(2) + "/ДатаСоставленияНа").Set(b.Document(3) + "/СтажевыйПериод/ДатаКонцаПериода", "01.01.2015");
  // These texts belong to the period check and are not in kTexts, hence rule 0. The assertion also
  // makes sure that both entries exist before they are read below.
  ASSERT_EQ(Check(b), (std::vector<Spv2Finding>{{0, 2, 0, true}, {0, 3, 0, true}}));
  const auto all = Findings(ctx);
  EXPECT_EQ(all[0].text, "В формах СПВ-1 и СПВ-2 ДатаСоставленияНа должна быть заполнена");
  EXPECT_EQ(all[0].column, 0);
  EXPECT_TRUE(all[0].heading.ends_with(", стажевой период № 1")) << all[0].heading;
  EXPECT_TRUE(all[1].text.ends_with("с 01.10.2014 по 31.12.2014; Указана дата конца периода: 01.01.2015")) << all[1].text;
}

TEST_F(Spv2Test, AFailedSchemaEndsTheCheck) {
  Spv2RegisterBuilder b;
  // The missing type is what breaks the schema. The missing date of composition passes it, as the
  // table above shows, and would give rule 1 if the content check still ran.
  b.Remove(b.Document(2) + "/ТипСведений").Remove(std::string(b.kInventory) + "/ДатаСоставления");
  // Check is not used here because it would filter out the very group this test looks for.
  ctx.ResultRegistry = NewMultiArray();
  const std::string facts = "before";
  // A marker put in beforehand: a check that gets past the schema starts the facts afresh, so it
  // would be lost.
  ctx.PackageFacts->Items("keep")->SetAsString(facts);
  LoadedPack pack(b.WriteTo(dir.Path()));
  CheckSpv2Pack(ctx, "", b.FileName(), pack);
  const auto found = Findings(ctx);
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(found.empty());
  for (const Finding& f : found) EXPECT_EQ(f.group, "STRUC") << f;
  EXPECT_EQ(ctx.PackageFacts->Items("keep")->AsString(), facts) << "the package facts stay as they were";
}

}  // namespace
}  // namespace rovlak::test
