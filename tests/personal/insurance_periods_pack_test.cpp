// The period check as the pack checks run it on every person of a pack, through the frame.
#include <filesystem>

#include "engine/core/ReferenceData.h"
#include "personal/InsurancePeriods.h"
#include "platform/format/format.h"
#include "tests/personal/personal_support.h"
#include "tests/support/refdb.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

// The form kinds the pack checks pass for their records.
std::string FormKindOf(const PackState& s) {
  // The profile is recognised by its address, not its contents, so the state must refer to the
  // same profile objects that PackKinds() holds. Any other profile, SZV-6-1 among them, takes the
  // form kind from the record's own ВидФормы.
  if (&s.profile == &kSzv64Profile) return "СЗВ 6-4";
  if (&s.profile == &kSection6Profile) return "РАЗДЕЛ 6";
  return TextOf(s.record, "ВидФормы");
}

// Calls the period check once per record the frame hands over and keeps a count, which tells a
// test how far through the pack the frame got.
struct PeriodsOfEveryRecord : PackRules {
  int records = 0;
  void Record(PackState& s) override {
    // Counted before the check runs, so a record whose check breaks off is still included.
    ++records;
    // A missing or non-numeric НомерВпачке is passed on as 0.
    CheckInsurancePeriods(s.ctx, s.recordTitle, s.FileName, s.record,
                          fmt::StrToIntDef(TextOf(s.record, "НомерВпачке"), 0), FormKindOf(s));
  }
};

// A 27-1 block with a list-1 position on the first person's period.
void Group27_1OnFirstPerson(XmlTree& t, const char* record) {
  XmlElement& period = Pack(t).At(std::string(record) + "/СтажевыйПериод");
  // The declared count has to match the one block added below, or the count rules would file
  // findings of their own.
  period.Add("КоличествоЛьготныхСоставляющих", "1");
  XmlElement& block = period.Add("ЛьготныйСтаж");
  block.Add("НомерСтроки", "1");
  XmlElement& special = block.Add("ОсобенностиУчета").Add("ОсобыеУсловияТруда");
  special.Add("ОснованиеОУТ", "27-1");
  special.Add("ПозицияСписка", "1010100А-17531");
}

class PeriodsInPacksTest : public PackDbTest {
 protected:
  PeriodsOfEveryRecord Run(const PackKind& kind, TfmDM& dm, const std::function<void(XmlTree&)>& change) {
    ctx.fmDM = &dm;
    // Each call writes into a numbered folder of its own ("1", "2" and so on), so several packs
    // within one test do not overwrite each other.
    const std::string folder = dir.File(std::to_string(++packs_));
    fs::create_directory(folder);
    LoadedPack pack(kind.write(folder, 2, change));
    PeriodsOfEveryRecord rules;
    RunPackFrame(ctx, kind.profile, rules, "", fs::path(pack.RealPath()).filename().string(), pack);
    return rules;
  }

  int packs_ = 0;
};

TEST_F(PeriodsInPacksTest, DefaultPersonsAndQualifyingBlocksGiveNoFinding) {
  TfmDM& dm = *dm_;
  for (const PackKind& kind : PackKinds()) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(Run(kind, dm, nullptr).records, 2);
    EXPECT_EQ(Run(kind, dm, [&](XmlTree& t) { Group27_1OnFirstPerson(t, kind.record); }).records, 2);
    // Findings pile up in the shared context, so this one look covers both runs above and the
    // kinds before them.
    EXPECT_TRUE(Findings(ctx).empty()) << Dump(Findings(ctx));
  }
}

TEST_F(PeriodsInPacksTest, PeriodsAreComparedWithThePacksOwnReportingPeriod) {
  TfmDM& dm = *dm_;
  // Index 2 is the section 6 kind. The start set below is one day before its quarter, which opens
  // on 01.01.2015.
  const PackKind& kind = PackKinds()[2];
  Run(kind, dm, [&](XmlTree& t) {
    Pack(t).At(std::string(kind.record) + "[2]/СтажевыйПериод/ДатаНачалаПериода").SetText("31.12.2014");
  });
  const auto found = Findings(ctx);
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  // The second person is document 3 of the pack: its header is document 1.
  EXPECT_EQ(found[0].column, 3);
  EXPECT_TRUE(found[0].heading.ends_with(", стажевой период № 1")) << found[0].heading;
  EXPECT_TRUE(found[0].heading.starts_with("Ошибка при проверке документа №3 СНИЛС: ")) << found[0].heading;
  EXPECT_TRUE(found[0].text.ends_with("текущий отчетный период с 01.01.2015 по 31.03.2015; Указана дата начала периода: "
                                      "31.12.2014"))
      << found[0].text;
}

TEST_F(PeriodsInPacksTest, AFailingLookupEndsThePackWithTheFramesFinding) {
  TempDir noDatabase;
  TfmDM dm(noDatabase.Path());
  ASSERT_FALSE(dm.Connected());
  const PackKind& kind = PackKinds()[2];
  // The 27-1 block makes the check need a lookup, which fails without a database. The count is 1
  // of 2 persons: the failure on the first ends the pack before the second is reached.
  EXPECT_EQ(Run(kind, dm, [&](XmlTree& t) { Group27_1OnFirstPerson(t, kind.record); }).records, 1);
  const auto found = Findings(ctx);
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].group, "STRUC");
  EXPECT_EQ(found[0].level, "40");
  EXPECT_TRUE(found[0].text.starts_with("Проверка файла прервана: ")) << found[0].text;
}

}  // namespace
}  // namespace rovlak::test
