#include "engine/core/Registry.h"

#include <gtest/gtest.h>

#include "engine/core/Context.h"

namespace rovlak {
namespace {

std::vector<std::pair<std::string, std::string>> Fields(const MultiArrayPtr& record) {
  std::vector<std::pair<std::string, std::string>> r;
  for (int i = 0; i < record->Count(); ++i) r.emplace_back(record->KeyAt(i).Text(), record->ItemAt(i)->AsString());
  return r;
}

class RegistryTest : public ::testing::Test {
 protected:
  CheckContext ctx;
  MultiArrayPtr Summary() { return ctx.ResultRegistry->Items("SUMMARY"); }
  int Count(std::string_view level) { return Summary()->Items(level)->Items("CNT")->AsInteger(); }
};

TEST_F(RegistryTest, NumbersFindingsAcrossGroupsAndCountsPerGroupAndLevel) {
  AddError(ctx, 1, 1, "", "a.xml", "STRUC", "c", "t", "n", "30");
  AddError(ctx, 2, 2, "", "a.xml", "РСВР1", "c", "t", "n", "10");
  AddError(ctx, 3, 3, "", "a.xml", "STRUC", "c", "t", "n", "40");
  AddError(ctx, 4, 4, "", "a.xml", "STRUC", "c", "t", "n", "30");
  AddError(ctx, 5, 5, "", "a.xml", "РСВР1", "c", "t", "n", "0");

  auto reg = ctx.ResultRegistry;
  EXPECT_EQ(Summary()->Items("PROVNUM")->AsInteger(), 5);
  EXPECT_EQ(reg->Items("STRUC")->Items("CNT")->AsInteger(), 3);
  EXPECT_EQ(reg->Items("РСВР1")->Items("CNT")->AsInteger(), 2);
  EXPECT_EQ(Count("10"), 1);
  EXPECT_EQ(Count("20"), 0);
  EXPECT_EQ(Count("30"), 2);
  EXPECT_EQ(Count("40"), 1);
  EXPECT_EQ(Count("0"), 1);

  // Records sit under 32-bit integer keys after "CNT", in filing order, numbered across groups.
  auto struc = reg->Items("STRUC");
  ASSERT_EQ(struc->Count(), 4);
  EXPECT_EQ(struc->KeyAt(0).Text(), "CNT");
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(struc->KeyAt(i).Kind(), VarKind::Int32);
  EXPECT_EQ(struc->Lookup("1"), nullptr);
  EXPECT_EQ(struc->Items(1)->Items("CODEUPP")->AsString(), "1");
  EXPECT_EQ(struc->Items(2)->Items("CODEUPP")->AsString(), "3");
  EXPECT_EQ(struc->Items(3)->Items("CODEUPP")->AsString(), "4");
  EXPECT_EQ(reg->Items("РСВР1")->Items(2)->Items("CODEUPP")->AsString(), "5");
}

TEST_F(RegistryTest, WritesTheRecordFieldsInOrder) {
  AddErrorFull(ctx, 12, 7, "Раздел & итог", "C:\\Отчёты\\2015\\PFR-700.XML", "STRUC", "A & B", "x &amp; y",
               "<a>&</a>", "30", "", "/a/b[@c='&']");
  using F = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Fields(ctx.ResultRegistry->Items("STRUC")->Items(1)),
            (F{{"CAPTION", "A &amp; B"},
               {"TXT", "x &amp;amp; y"},
               {"NODE", "<a>&amp;</a>"},
               {"TYP", "30"},
               {"ZAGOLOVOK", "Ошибка Раздел &amp; итог"},
               {"CHFILENAME", "PFR-700.XML"},
               {"STR", "12"},
               {"GRF", "7"},
               {"CODEUPP", "1"},
               {"XPATH", "/a/b[@c='&']"}}));
}

TEST_F(RegistryTest, HeadsLevelsAboveTwentyAsErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "Предупреждение "}, {"10", "Предупреждение "}, {"20", "Предупреждение "},
      {"30", "Ошибка "},        {"40", "Ошибка "},
  };
  for (const auto& [level, heading] : cases) AddError(ctx, 0, 0, "", "f", "G", "", "", "", level);
  AddError(ctx, 0, 0, "Титул", "f", "G", "", "", "", "20");
  auto g = ctx.ResultRegistry->Items("G");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g->Items(i + 1)->Items("ZAGOLOVOK")->AsString(), cases[i].second);
  EXPECT_EQ(g->Items(6)->Items("ZAGOLOVOK")->AsString(), "Предупреждение Титул");
}

TEST_F(RegistryTest, AGivenCodeIsKeptAndTakesNoNumber) {
  AddErrorFull(ctx, 0, 0, "", "f", "G", "", "", "", "10", "E&1", "");
  AddError(ctx, 0, 0, "", "f", "G", "", "", "", "10");
  auto g = ctx.ResultRegistry->Items("G");
  EXPECT_EQ(g->Items(1)->Items("CODEUPP")->AsString(), "E&1");
  EXPECT_EQ(g->Items(2)->Items("CODEUPP")->AsString(), "1");
  EXPECT_EQ(Count("10"), 2);
}

TEST_F(RegistryTest, RuleIdIsNotStored) {
  AddError(ctx, 3, 4, "T", "/tmp/x/f.xml", "РСВ2Р1", "c", "t", "n", "30");
  AddErrorWithRuleId(ctx, 3, 4, "T", "/tmp/x/f.xml", "РСВ2Р1", "c", "t", "n", "30", "R-17");
  auto g = ctx.ResultRegistry->Items("РСВ2Р1");
  auto a = Fields(g->Items(1));
  auto b = Fields(g->Items(2));
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].first != "CODEUPP") { EXPECT_EQ(a[i], b[i]); }
  EXPECT_EQ(b[5].second, "f.xml");
  EXPECT_EQ(b[8].second, "2");
}

TEST_F(RegistryTest, CountsRestartOnANonPositiveValue) {
  // The driver resets the counts to 0 at the start of a call.
  Summary()->Items("PROVNUM")->SetAsInteger(0);
  Summary()->Items("30")->Items("CNT")->SetAsInteger(0);
  AddError(ctx, 0, 0, "", "f", "G", "", "", "", "30");
  EXPECT_EQ(Count("30"), 1);
  EXPECT_EQ(Summary()->Items("PROVNUM")->AsInteger(), 1);
}

TEST_F(RegistryTest, AddDocumentAppendsEntriesInCallOrder) {
  AddDocument(ctx, "СЗВ-6-1", 12);
  AddDocument(ctx, "АДВ-6-2", 1);
  auto doc = Summary()->Items("DOC");
  EXPECT_EQ(doc->Items("CNT")->AsInteger(), 2);
  EXPECT_EQ(doc->KeyAt(1).Kind(), VarKind::Int32);
  EXPECT_EQ(doc->Items(1)->Items("DOCTYPE")->AsString(), "СЗВ-6-1");
  EXPECT_EQ(doc->Items(1)->Items("DOCCOUNT")->OwnValue().Kind(), VarKind::Int32);
  EXPECT_EQ(doc->Items(1)->Items("DOCCOUNT")->AsInteger(), 12);
  EXPECT_EQ(doc->Items(2)->Items("DOCTYPE")->AsString(), "АДВ-6-2");
}

TEST(RegistryHelpers, EscapeAndBareName) {
  EXPECT_EQ(EscapeAmp("a&b&amp;"), "a&amp;b&amp;amp;");
  EXPECT_EQ(EscapeAmp(""), "");
  EXPECT_EQ(BareFileName("C:\\dir\\sub\\f.xml"), "f.xml");
  EXPECT_EQ(BareFileName("/tmp/dir/f.xml"), "f.xml");
  EXPECT_EQ(BareFileName("f.xml"), "f.xml");
  EXPECT_EQ(BareFileName("/tmp/dir/"), "");
}

}  // namespace
}  // namespace rovlak
