/*
 * Checks how findings, document counts and file names gather in the registry of a check context, a
 * tree of keyed nodes. Filing a finding adds a record to its group, raises that group's count and
 * raises the count of its level under SUMMARY, where PROVNUM also keeps the running number shared
 * by the groups. The tests file through the context and then read the tree back, so the keys,
 * their order and their kinds are part of what is fixed here. One test merges the registry of a
 * second context into the first.
 */
#include "engine/core/Registry.h"

#include <gtest/gtest.h>

#include "engine/core/Context.h"

namespace rovlak {
namespace {

// Flattens a record into key and text pairs by position, so comparing two results also compares
// the order of the fields, which a look-up by key would not show.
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
  // Keys match by kind as well as by value: the text "1" does not find the record under the
  // integer 1.
  EXPECT_EQ(struc->Lookup("1"), nullptr);
  // STRUC holds the first, third and fourth findings filed and the other group the second and
  // fifth, so the numbers within one group have gaps.
  EXPECT_EQ(struc->Items(1)->Items("CODEUPP")->AsString(), "1");
  EXPECT_EQ(struc->Items(2)->Items("CODEUPP")->AsString(), "3");
  EXPECT_EQ(struc->Items(3)->Items("CODEUPP")->AsString(), "4");
  EXPECT_EQ(reg->Items("РСВР1")->Items(2)->Items("CODEUPP")->AsString(), "5");
}

TEST_F(RegistryTest, WritesTheRecordFieldsInOrder) {
  // Ampersands are escaped without a look at what follows, so one that already begins an entity is
  // escaped again. NODE keeps its angle brackets, and the path in the last argument is stored as
  // given. The empty argument before it is the code, which makes the registry assign the running
  // number, here 1.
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
  // A code passed in is stored unescaped and leaves the running number alone, so the next finding
  // takes 1, not 2; both still count towards level 10.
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
  // CODEUPP has to differ, being the running number, 1 and then 2; a difference elsewhere would
  // mean that the rule id had reached the record.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].first != "CODEUPP") { EXPECT_EQ(a[i], b[i]); }
  EXPECT_EQ(b[5].second, "f.xml");
  EXPECT_EQ(b[8].second, "2");
}

TEST_F(RegistryTest, CountsRestartOnANonPositiveValue) {
  // The driver resets the counts to 0 at the start of a call.
  Summary()->Items("PROVNUM")->SetAsInteger(0);
  // The running number and the level's count are separate nodes, so both are set back; the next
  // finding then makes each of them 1.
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

// The files of a call: the text as each check joins it, and every name whole, once.
TEST_F(RegistryTest, FileNamesAreJoinedForTheTextAndKeptWhole) {
  RestartFileNames(ctx, "ОТЧЕТ РСВ-2 2014.XML");
  AppendFileName(ctx, "ZYK-PACK,2.XML", ", ");
  AppendFileName(ctx, "ZYK PACK 3.XML");
  // A repeated file is joined to the text again but listed once. The list can't be won back from
  // the text, since this name has a comma of its own.
  AppendFileName(ctx, "ZYK-PACK,2.XML", ", ");
  EXPECT_EQ(Summary()->Items("FNAME")->AsString(),
            "ОТЧЕТ РСВ-2 2014.XML, ZYK-PACK,2.XML,ZYK PACK 3.XML, ZYK-PACK,2.XML");
  EXPECT_EQ(CheckedFileNames(ctx), (std::vector<std::string>{"ОТЧЕТ РСВ-2 2014.XML", "ZYK-PACK,2.XML", "ZYK PACK 3.XML"}));
  RestartFileNames(ctx);
  EXPECT_EQ(Summary()->Items("FNAME")->AsString(), "");
  EXPECT_TRUE(CheckedFileNames(ctx).empty());
  // The separator goes in only when the text already holds a name, so the first name after a
  // restart stands alone.
  AppendFileName(ctx, "A.XML", ", ");
  EXPECT_EQ(Summary()->Items("FNAME")->AsString(), "A.XML");
}

// What a check filed into a registry of its own joins the call's: what the call holds already is
// left out as often as it is held there (a file named in another letter case is the same file),
// the rest gets the call's next running numbers and counts.
TEST_F(RegistryTest, FindingsNotHeldJoinTheCallsRegistry) {
  Summary()->Items("PROVNUM")->SetAsInteger(0);
  AddError(ctx, 0, 0, "Т", "/п/pack.xml", "СЗВ", "30", "дважды", "", "30");
  AddError(ctx, 0, 0, "Т", "/п/pack.xml", "СЗВ", "30", "дважды", "", "30");
  AddError(ctx, 0, 0, "Т", "/п/pack.xml", "СЗВ", "30", "раз", "", "30");
  CheckContext own;
  // Three copies against the two held leave one to add, while the single "раз" at level 30 is held
  // already and adds nothing. With "новое" and the "раz" at level 20 that makes three more records
  // in this group.
  for (int i = 0; i < 3; ++i) AddError(own, 0, 0, "Т", "/п/PACK.XML", "СЗВ", "30", "дважды", "", "30");
  AddError(own, 0, 0, "Т", "/п/PACK.XML", "СЗВ", "30", "раз", "", "30");
  AddError(own, 0, 0, "Т", "/п/PACK.XML", "СЗВ", "10", "новое", "", "10");
  AddCheckInterrupted(own, "/п/PACK.XML", "сбой");
  AddError(own, 0, 0, "Т", "/п/PACK.XML", "СЗВ", "30", "раз", "", "20");  // another level: another finding
  FileFindingsNotHeld(ctx, *own.ResultRegistry);

  const MultiArrayPtr szv = ctx.ResultRegistry->Items("СЗВ");
  ASSERT_EQ(szv->Items("CNT")->AsInteger(), 6);
  const std::pair<const char*, const char*> added[] = {{"дважды", "30"}, {"новое", "10"}, {"раз", "20"}};
  for (int i = 0; i < 3; ++i) {
    const MultiArrayPtr rec = szv->Items(4 + i);
    EXPECT_EQ(rec->Items("TXT")->AsString(), added[i].first);
    EXPECT_EQ(rec->Items("TYP")->AsString(), added[i].second);
    EXPECT_EQ(rec->Items("CHFILENAME")->AsString(), "PACK.XML");
  }
  EXPECT_EQ(ctx.ResultRegistry->Items("STRUC")->Items(1)->Items("TXT")->AsString(), "Проверка файла прервана: сбой");
  // Numbered on from the call's findings, group by group as they came.
  EXPECT_EQ(szv->Items(4)->Items("CODEUPP")->AsString(), "4");
  // The interruption was filed before the level 20 finding but gets 7, not 6, because the whole of
  // the first group is numbered before STRUC.
  EXPECT_EQ(szv->Items(6)->Items("CODEUPP")->AsString(), "6");
  EXPECT_EQ(ctx.ResultRegistry->Items("STRUC")->Items(1)->Items("CODEUPP")->AsString(), "7");
  EXPECT_EQ(Count("30"), 4);
  EXPECT_EQ(Count("40"), 1);
  EXPECT_EQ(Count("10"), 1);
  EXPECT_EQ(Count("20"), 1);
}

TEST(RegistryHelpers, EscapeAndBareName) {
  // The ampersand of an entity is escaped too, so a second pass would change the text again: a
  // text may go through here only once.
  EXPECT_EQ(EscapeAmp("a&b&amp;"), "a&amp;b&amp;amp;");
  EXPECT_EQ(EscapeAmp(""), "");
  EXPECT_EQ(BareFileName("C:\\dir\\sub\\f.xml"), "f.xml");
  EXPECT_EQ(BareFileName("/tmp/dir/f.xml"), "f.xml");
  EXPECT_EQ(BareFileName("f.xml"), "f.xml");
  EXPECT_EQ(BareFileName("/tmp/dir/"), "");
}

}  // namespace
}  // namespace rovlak
