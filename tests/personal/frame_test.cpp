// The frame of the pack checks, over the three profiles: what a failed schema leaves, the pack
// counters, the pack-file record, the date of composition, the record title, the settings flag,
// the input documents, the failure boundary and the record of files checked.
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "personal/Stores.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "tests/personal/personal_support.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

// Hooks that record what the frame showed them.
struct Spy : PackRules {
  int starts = 0, headers = 0, ends = 0;
  PackHeader header;
  std::string level, nameInRecord, nameInInventory;
  std::vector<std::string> titles;
  std::function<void(PackState&)> onRecord;

  void Start(PackState&) override { ++starts; }
  void Header(PackState& s) override {
    ++headers;
    header = s.header;
    level = s.additionalTariffLevel;
    nameInInventory = TextOf(s.inventory, "СоставительПачки/НаименованиеКраткое");
  }
  void Record(PackState& s) override {
    titles.push_back(s.recordTitle);
    if (s.index == 0) nameInRecord = TextOf(s.record, "НаименованиеКраткое");
    if (onRecord) onRecord(s);
  }
  void End(PackState&) override { ++ends; }
};

class FrameTest : public PackTest {
 protected:
  // Writes a pack of `kind` into its own folder (so that two packs are two files) and runs the
  // frame on it under `name` (the file name when empty).
  Spy Run(const PackKind& kind, std::size_t persons = 2, const std::function<void(XmlTree&)>& change = nullptr,
          std::string name = {}) {
    const std::string folder = dir.File(std::to_string(++packs_));
    fs::create_directory(folder);
    LoadedPack pack(kind.write(folder, persons, change));
    if (name.empty()) name = fs::path(pack.RealPath()).filename().string();
    Spy spy;
    RunPackFrame(ctx, kind.profile, spy, "", name, pack);
    return spy;
  }
  int Counter(const char* counter) { return PackCounter(ctx, counter)->AsInteger(); }

  int packs_ = 0;
};

// The addresses of the default packs are looked up in the reference database.
using FrameDbTest = PackDbTest;

TEST_F(FrameDbTest, DefaultPackOfEveryTypeGivesNoFinding) {
  // A section-6 pack is checked for the calculation that names it.
  CalculationYear(ctx)->SetAsInteger(2015);
  CalculationQuarter(ctx)->SetAsInteger(3);
  CalculationTariffs(ctx)->SetAsString(Section6PackBuilder().TariffCodes());
  for (const PackKind& kind : PackKinds()) {
    SCOPED_TRACE(kind.name);
    LoadedPack pack(kind.write(dir.Path(), 3, nullptr));
    kind.check(ctx, "", fs::path(pack.RealPath()).filename().string(), pack);
    EXPECT_TRUE(Findings(ctx).empty()) << Dump(Findings(ctx));
  }
}

TEST_F(FrameTest, FailedSchemaLeavesOnlyItsFindings) {
  for (const PackKind& kind : PackKinds()) {
    SCOPED_TRACE(kind.name);
    ctx.ResultRegistry = NewMultiArray();
    ctx.PackageFacts = NewMultiArray();
    const MultiArrayPtr rates = ctx.RateTable;
    const std::string inventory = kind.inventory;
    const Spy spy = Run(kind, 2, [inventory](XmlTree& t) { Pack(t).Remove(inventory + "/ОтчетныйПериод"); }, "a.xml");
    EXPECT_EQ(PackFileRecord(ctx, "a.xml").Text(PackField::Checked), "FALSE");
    EXPECT_FALSE(PackFileRecord(ctx, "a.xml").Has(PackField::Year));
    EXPECT_EQ(Counter("СЗВ") + Counter("СЗВ64"), 0);
    EXPECT_EQ(ctx.RateTable, rates) << "the rate table was rebuilt";
    EXPECT_EQ(spy.headers + spy.ends + static_cast<int>(spy.titles.size()), 0);
    for (const Finding& f : Findings(ctx)) EXPECT_EQ(f.group, "STRUC") << f;
    EXPECT_FALSE(Findings(ctx).empty());
  }
}

TEST_F(FrameTest, CountersAddTheRecordsOfEveryPack) {
  const PackKind& szv61 = PackKinds()[0];
  Run(szv61, 12);
  EXPECT_EQ(Counter("СЗВ"), 12);
  Run(szv61, 12);
  EXPECT_EQ(Counter("СЗВ"), 24);
  Run(PackKinds()[1], 3);
  Run(PackKinds()[2], 4);
  EXPECT_EQ(Counter("СЗВ64"), 7) << "SZV-6-4 and section-6 packs share one counter";
  EXPECT_EQ(Counter("СЗВ"), 24);
  EXPECT_NE(ctx.RateTable->Items("2015")->Items("МАКСЗАРОБОТОК")->AsFloat(), 0) << "the rate table was built";
}

TEST_F(FrameTest, PackFileRecordHoldsTheHeaderFacts) {
  Szv61PackBuilder b;
  b.Persons(1).Corrected("2012", "3").InfoType("КОРРЕКТИРУЮЩАЯ");
  LoadedPack pack(b.WriteTo(dir.Path()));
  Spy spy;
  RunPackFrame(ctx, kSzv61Profile, spy, "", "pack.xml", pack);
  const PackFileRecord rec(ctx, "pack.xml");
  const struct {
    PackField field;
    const char* text;
  } texts[] = {{PackField::Checked, "TRUE"},      {PackField::Year, "2013"},         {PackField::Quarter, "4"},
               {PackField::CorYear, "2012"},      {PackField::CorQuarter, "3"},      {PackField::YearUpper, "2013"},
               {PackField::QuarterUpper, "4"},    {PackField::Inn, "7701234567"},    {PackField::Kpp, "770101001"},
               {PackField::RegNum, "002-001-000001"}, {PackField::Name, "ООО ВЕКТОР"},
               {PackField::InfoType, "КОРРЕКТИРУЮЩАЯ"}, {PackField::DocCount, "1"},      {PackField::Category, "НР"},
               {PackField::FormKind, "СЗВ-6-1"}};
  for (const auto& t : texts) EXPECT_EQ(rec.Text(t.field), t.text) << static_cast<int>(t.field);
  // 2012 rates of НР for the younger cohort: 16 and 6 per cent of 3 × 15 000,50.
  EXPECT_EQ(fmt::FloatToStr(rec.Number(PackField::SumAcr)), "7200,24");
  EXPECT_EQ(fmt::FloatToStr(rec.Number(PackField::SumAcru)), "7200,24");
  EXPECT_EQ(fmt::FloatToStr(rec.Number(PackField::SumAcm)), "2700,09");
  EXPECT_EQ(fmt::FloatToStr(rec.Number(PackField::SumAcmu)), "2700,09");
  EXPECT_FALSE(rec.Has(PackField::ContractType)) << "SZV-6-1 has no contract type";
  EXPECT_EQ(spy.header.corYear, "2012");
  EXPECT_EQ(ctx.PersonContributions->Items("ГОД")->AsInteger(), 2013);
  EXPECT_EQ(ctx.PersonContributions->Items("КВАРТАЛ")->AsInteger(), 4);
}

TEST_F(FrameTest, AbsentHeaderElementsReadTheirDefaults) {
  Szv61PackBuilder b;
  b.Persons(1)
      .Remove(std::string(b.kInventory) + "/СоставительПачки/НаименованиеКраткое")
      .Remove(std::string(b.kInventory) + "/СоставительПачки/НалоговыйНомер/КПП")
      .Remove(std::string(b.kInventory) + "/КодКатегории")
      .Remove(std::string(b.kInventory) + "/СуммаВзносовНаНакопительную")
      .Remove(b.Record(1) + "/ВидФормы");
  LoadedPack pack(b.WriteTo(dir.Path()));
  Spy spy;
  RunPackFrame(ctx, kSzv61Profile, spy, "", "pack.xml", pack);
  const PackFileRecord rec(ctx, "pack.xml");
  EXPECT_TRUE(rec.Has(PackField::CorYear));
  EXPECT_EQ(rec.Text(PackField::CorYear), "");
  EXPECT_EQ(rec.Text(PackField::CorQuarter), "");
  EXPECT_TRUE(rec.Has(PackField::Kpp));
  EXPECT_EQ(rec.Text(PackField::Kpp), "");
  EXPECT_FALSE(rec.Has(PackField::Name));
  EXPECT_FALSE(rec.Has(PackField::Category));
  EXPECT_FALSE(rec.Has(PackField::FormKind));
  EXPECT_TRUE(rec.Number(PackField::SumAcm).IsZero());
  EXPECT_EQ(spy.header.corYear, "");

  // Section 6 stores neither sums nor category; SZV-6-4 adds its contract type.
  Run(PackKinds()[2], 1, nullptr, "s6.xml");
  EXPECT_FALSE(PackFileRecord(ctx, "s6.xml").Has(PackField::SumAcr));
  EXPECT_FALSE(PackFileRecord(ctx, "s6.xml").Has(PackField::Category));
  EXPECT_EQ(PackFileRecord(ctx, "s6.xml").Text(PackField::Checked), "TRUE");
  Run(PackKinds()[1], 1, nullptr, "s64.xml");
  EXPECT_EQ(PackFileRecord(ctx, "s64.xml").Text(PackField::ContractType), "ТРУДОВОЙ");
}

TEST_F(FrameTest, DateOfCompositionMissingOrUnreadable) {
  const std::string kText = "Неправильно заполнен элемент \"ДатаСоставления\"";
  for (const PackKind& kind : PackKinds()) {
    for (const char* date : {"", "31.02.2015"}) {
      SCOPED_TRACE(std::string(kind.name) + " " + date);
      ctx.ResultRegistry = NewMultiArray();
      const std::string path = std::string(kind.inventory) + "/ДатаСоставления";
      Spy spy = Run(kind, 1, [&](XmlTree& t) {
        if (*date) Pack(t).At(path).SetText(date);
        else Pack(t).Remove(path);
      });
      const auto found = Findings(ctx);
      ASSERT_EQ(found.size(), 1u) << Dump(found);
      EXPECT_EQ(found[0].group, "СЗВ");
      EXPECT_EQ(found[0].level, "30");
      EXPECT_EQ(found[0].caption, "30");
      EXPECT_EQ(found[0].heading, "Ошибка ");
      EXPECT_EQ(found[0].column, 0);
      EXPECT_EQ(found[0].text, kText);
      EXPECT_EQ(spy.header.compiled, 0);
    }
  }
}

TEST_F(FrameTest, RecordTitle) {
  Section6PackBuilder b;
  const std::string p = b.Person(1) + "/";
  b.Persons(3)
      .SetRaw(p + "СтраховойНомер", " 112-233-445 95 ")
      .Remove(p + "ФИО/Отчество")
      .Set(b.Person(2) + "/ФИО/Отчество", "");
  LoadedPack pack(b.WriteTo(dir.Path()));
  Spy spy;
  RunPackFrame(ctx, kSection6Profile, spy, "", "pack.xml", pack);
  ASSERT_EQ(spy.titles.size(), 3u);
  EXPECT_EQ(spy.titles[0], "при проверке документа №2 СНИЛС: 112-233-445 95, ФИО: ИВАНОВ ИВАН");
  EXPECT_EQ(spy.titles[1], "при проверке документа №3 СНИЛС: " + b.PersonList()[1].number + ", ФИО: ПЕТРОВ ПЁТР ");
  EXPECT_EQ(spy.titles[2], "при проверке документа №4 СНИЛС: " + b.PersonList()[2].number + ", ФИО: СИДОРОВ СЕРГЕЙ СЕРГЕЕВИЧ");
}

TEST_F(FrameTest, AdditionalTariffLevelIsReadForSzv64Only) {
  // A library folder of its own, whose settings set the flag.
  TempDir app;
  CopyAppPart(app.Path(), "schema");
  std::ofstream(app.File("Check.ini")) << "[ERR]\nDOPTARIF=1\n";
  for (const PackKind& kind : PackKinds()) {
    SCOPED_TRACE(kind.name);
    ctx.AppDir = std::string(ROVLAK_APP_DIR) + "/";
    EXPECT_EQ(Run(kind, 1).level, "10");
    ctx.AppDir = app.Path() + "/";
    EXPECT_EQ(Run(kind, 1).level, &kind == &PackKinds()[1] ? "30" : "10");
  }
}

// The rules read the document parsed from the file: an entity in one element and the plain
// character in another give the same text, and the schema measures the text, not the entity.
TEST_F(FrameTest, RulesReadTheFileNotItsEscapedText) {
  const std::string name = "ООО \"" + std::string(249, 'A') + "\"";  // 255 characters, the most allowed
  const std::string raw = "ООО &quot;" + std::string(249, 'A') + "&quot;";
  Szv61PackBuilder b;
  b.Persons(1).ShortName(name).SetRaw(b.Record(1) + "/НаименованиеКраткое", raw);
  LoadedPack pack(b.WriteTo(dir.Path()));
  Spy spy;
  RunPackFrame(ctx, kSzv61Profile, spy, "", b.FileName(), pack);
  EXPECT_EQ(spy.nameInRecord, name);
  EXPECT_EQ(spy.nameInInventory, name);
  EXPECT_EQ(PackFileRecord(ctx, b.FileName()).Text(PackField::Name), name);
  // No schema finding; the text rules, which read the escaped text, speak of the entity.
  const auto found = Findings(ctx);
  ASSERT_EQ(found.size(), 2u) << Dump(found);
  EXPECT_EQ(found[0].text, "Все символьные элементы должны вводиться заглавными буквами");
  EXPECT_NE(found[1].text.find("HTML мнемоник"), std::string::npos) << found[1];
}

TEST_F(FrameTest, DoctypeOrExternalEntityIsAParseErrorAndNothingIsRead) {
  int n = 0;
  for (const char* doctype : {"<!DOCTYPE ФайлЗЮК>", "<!DOCTYPE ФайлЗЮК [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"}) {
    SCOPED_TRACE(doctype);
    ctx.PackageFacts = NewMultiArray();
    Szv61PackBuilder b;
    b.Persons(1).SetRaw(b.Record(1) + "/ФИО/Фамилия", "&e;");
    std::string bytes = b.Bytes();
    bytes.insert(bytes.find("\r\n") + 2, text::ToCp1251(doctype) + "\r\n");
    const std::string path = dir.File(std::to_string(++n) + ".xml");
    std::ofstream(path, std::ios::binary) << bytes;
    LoadedPack pack(path);
    EXPECT_FALSE(pack.Parsed());
    Spy spy;
    RunPackFrame(ctx, kSzv61Profile, spy, "", b.FileName(), pack);
    EXPECT_EQ(PackFileRecord(ctx, b.FileName()).Text(PackField::Checked), "FALSE");
    EXPECT_EQ(Counter("СЗВ"), 0);
    EXPECT_TRUE(spy.titles.empty());
    EXPECT_TRUE(Findings(ctx).empty()) << "the caller files the parse error";
  }
}

TEST_F(FrameTest, AnErrorInOnePackEndsThatPackOnly) {
  Section6PackBuilder first, second;
  first.Persons(3).PackNumbers(1, 0);
  second.Persons(3).PackNumbers(2, 0);
  LoadedPack a(first.WriteTo(dir.Path())), b(second.WriteTo(dir.Path()));
  Spy failing;
  failing.onRecord = [](PackState& s) {
    AddPackError(s, 0, 0, s.recordTitle, "before", "10");
    throw std::runtime_error("bad record");
  };
  RunPackFrame(ctx, kSection6Profile, failing, "", first.FileName(), a);
  Spy fine;
  RunPackFrame(ctx, kSection6Profile, fine, "", second.FileName(), b);
  EXPECT_EQ(fine.titles.size(), 3u);
  EXPECT_EQ(fine.ends, 1);
  EXPECT_EQ(failing.ends, 0);
  const auto found = Findings(ctx);
  ASSERT_EQ(found.size(), 2u) << Dump(found);
  EXPECT_EQ(found[0].text, "before");
  EXPECT_EQ(found[1].group, "STRUC");
  EXPECT_EQ(found[1].level, "40");
  EXPECT_EQ(found[1].file, first.FileName());
  EXPECT_EQ(found[1].text, "Проверка файла прервана: bad record");
  EXPECT_EQ(Counter("СЗВ64"), 6);
}

TEST_F(FrameTest, ThePackHandedTwiceIsCheckedOnce) {
  const PackKind& kind = PackKinds()[0];
  LoadedPack pack(kind.write(dir.Path(), 2, nullptr));
  const std::string name = fs::path(pack.RealPath()).filename().string();
  Spy first, again, otherCase;
  RunPackFrame(ctx, kind.profile, first, "", name, pack);
  RunPackFrame(ctx, kind.profile, again, "", name, pack);
  // The package file set resolves a name in other case to the same real file.
  LoadedPack sameFile(pack.RealPath());
  RunPackFrame(ctx, kind.profile, otherCase, "", text::LowerCase(name), sameFile);
  EXPECT_EQ(first.starts, 1);
  EXPECT_EQ(again.starts + otherCase.starts, 0);
  EXPECT_EQ(Counter("СЗВ"), 2);
  EXPECT_TRUE(Findings(ctx).empty()) << Dump(Findings(ctx));
  EXPECT_FALSE(ctx.PackageFacts->Exist(FileKey(text::LowerCase(name))));
  // Another check of the same file is a check of its own.
  Spy other;
  RunPackFrame(ctx, kSzv64Profile, other, "", name, pack);
  EXPECT_EQ(other.starts, 1);
}

// A section-6 pack that a later calculation names again runs again for that calculation's sums:
// of what that run files, what the first run filed is not filed twice, the rest is, and a failure
// that ends that run alone is a finding too. The pack is counted once.
TEST_F(FrameTest, TheSecondRunOfAPackFilesWhatTheFirstDidNot) {
  Section6PackBuilder b;
  b.Persons(3);
  LoadedPack pack(b.WriteTo(dir.Path()));
  Spy first;
  first.onRecord = [](PackState& s) {
    if (s.index == 0) AddPackError(s, 0, 0, s.recordTitle, "both runs", "30");
  };
  RunPackFrame(ctx, kSection6Profile, first, "", b.FileName(), pack);
  Spy again;
  again.onRecord = [](PackState& s) {
    if (s.index == 0) AddPackError(s, 0, 0, s.recordTitle, "both runs", "30");
    if (s.index == 1) AddPackError(s, 0, 0, s.recordTitle, "this calculation's", "30");
    if (s.index == 2) throw std::runtime_error("bad record");
  };
  RunPackFrame(ctx, kSection6Profile, again, "", b.FileName(), pack);
  EXPECT_EQ(again.starts, 1);
  const auto found = Findings(ctx);
  ASSERT_EQ(found.size(), 3u) << Dump(found);
  EXPECT_EQ(found[0].text, "both runs");
  EXPECT_EQ(found[1].text, "this calculation's");
  EXPECT_EQ(found[2].text, "Проверка файла прервана: bad record");
  EXPECT_EQ(found[2].file, b.FileName());
  EXPECT_EQ(Counter("СЗВ64"), 3);
}

}  // namespace
}  // namespace rovlak::test
