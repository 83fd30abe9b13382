// The shared stores through their accessors: writers and readers meet on one key whatever blanks
// and kinds their texts bring, variable keys never meet fixed ones, the package check's reset, and
// a check call that starts and ends with an empty Section6Totals.
#include "check/driver/Driver.h"
#include "personal/Stores.h"
#include "tests/personal/personal_support.h"

namespace rovlak::test {
namespace {

class StoresTest : public ::testing::Test {
 protected:
  CheckContext ctx;
};

// The SZV-6-3 check writes the untrimmed texts of its documents; the SZV-6-1 check reads with the
// trimmed insurance number and the month as a number.
TEST_F(StoresTest, PaymentWrittenFromDocumentTextsIsFoundByTheReader) {
  PaymentStore writer(ctx);
  writer.PersonMonthAssessed(" 112-233-445 95 ", " НР", MonthKey(" 3"))->SetAsFloat(100);
  writer.Surname(" 112-233-445 95 ", "НР ")->SetAsString("ИВАНОВ");
  writer.GroupMonthAssessed(" 112-233-445 95 ", true, MonthKey("03"))->SetAsFloat(7);

  PaymentStore reader(ctx);
  EXPECT_EQ(reader.PersonMonthAssessed("112-233-445 95", "НР", 3)->AsFloat(), 100);
  EXPECT_EQ(reader.Surname("112-233-445 95", "НР")->AsString(), "ИВАНОВ");
  EXPECT_EQ(reader.GroupMonthAssessed("112-233-445 95", true, 3)->AsFloat(), 7);
  EXPECT_EQ(reader.GroupMonthAssessed("112-233-445 95", false, 3)->AsFloat(), 0);
  EXPECT_EQ(MonthKey("март"), 0);
}

TEST_F(StoresTest, CorrectionIndexedByAPackIsFoundByTheSixSixRule) {
  Section6Store s(ctx);
  // As an SZV-6 pack writes it: the record's insurance number as written, the inventory's period.
  s.IndexCorrection(" 112-233-445 95", "2013", "4", "ИВАНОВ", "ZYK-1.XML");
  EXPECT_TRUE(s.HasCorrection("112-233-445 95", "2013", "4"));
  EXPECT_FALSE(s.HasCorrection("112-233-445 95", "2013", "04")) << "period texts compare as written";
  EXPECT_FALSE(s.HasCorrection("112-233-445 96", "2013", "4"));
  EXPECT_EQ(CorrectionPeriodKey("2014", "0"), "2014_0");
}

TEST_F(StoresTest, VariableKeysNeverMeetFixedOnes) {
  Section6Store s(ctx);
  s.FileContributions("6.5")->SetAsFloat(5);
  s.Contributions65()->SetAsFloat(7);
  EXPECT_EQ(s.FileContributions("6.5")->AsFloat(), 5);
  EXPECT_EQ(s.Contributions65()->AsFloat(), 7);
  s.InitialSurname("FAM")->SetAsString("ПЕТРОВ");
  EXPECT_EQ(ctx.Section6Totals->Items("FAM")->AsString(), "");

  // A pack file named like a fixed key of PackageFacts keeps its record apart.
  PackFileRecord(ctx, "СЗВ").SetText(PackField::Year, "2013");
  PackCounter(ctx, "СЗВ")->SetAsInteger(3);
  EXPECT_EQ(PackFileRecord(ctx, "СЗВ").Text(PackField::Year), "2013");
  EXPECT_EQ(PackCounter(ctx, "СЗВ")->AsInteger(), 3);
  // File names are keys exactly as passed: no case folding, no trimming.
  EXPECT_FALSE(PackFileRecord(ctx, "сзв").Has(PackField::Year));
  EXPECT_FALSE(PackFileRecord(ctx, "СЗВ ").Has(PackField::Year));
}

TEST_F(StoresTest, SumsByCategoryAndRowStayApart) {
  Section6Store s(ctx);
  s.CategoryPayments(" НР", "401", 4)->SetAsFloat(10);
  s.Payments("401", 4)->SetAsFloat(30);
  s.AdditionalTariff("НЕТ", "701", 5)->SetAsFloat(2);
  EXPECT_EQ(s.CategoryPayments("НР", "401", 4)->AsFloat(), 10);
  EXPECT_EQ(s.Payments("401", 4)->AsFloat(), 30);
  EXPECT_EQ(s.AdditionalTariff("НЕТ", "701", 5)->AsFloat(), 2);
  EXPECT_EQ(s.AdditionalTariff("НЕТ", "701", 4)->AsFloat(), 0);
}

TEST_F(StoresTest, PackageResetSetsTheTotalsItNames) {
  PaymentStore p(ctx);
  p.DocCount()->SetAsInteger(4);
  p.Total(PaymentTotal::sumZarpNR)->SetAsFloat(12.5);
  p.Total(PaymentTotal::sumZarpNotNR)->SetAsFloat(3);
  p.ResetForPackage();
  EXPECT_EQ(p.DocCount()->AsInteger(), 0);
  EXPECT_EQ(p.DocCount()->OwnValue().Kind(), VarKind::Int32);
  EXPECT_EQ(ctx.PaymentSums->Items("SUMVZNOSOOI")->OwnValue().Kind(), VarKind::Int32);
  for (PaymentTotal t : {PaymentTotal::sumZarpNR, PaymentTotal::sumVznosNR, PaymentTotal::sumZarpFull,
                         PaymentTotal::sumVznosFull}) {
    EXPECT_TRUE(p.Total(t)->AsAmount().IsZero());
    EXPECT_EQ(p.Total(t)->OwnValue().Kind(), VarKind::Decimal);
  }
  EXPECT_EQ(p.Total(PaymentTotal::sumZarpNotNR)->AsFloat(), 3) << "the reset leaves the other groups";
}

// The driver starts every call with an empty store and empties it before the protocol.
TEST_F(StoresTest, ACheckCallSeesNothingOfTheLastOnesSection6Totals) {
  ReferenceApp app(ctx);
  const std::string report = Section6PackBuilder().WriteTo(app.Path());
  Section6Store(ctx).Contributions65()->SetAsFloat(100);  // left by a call before
  CheckReport(ctx, report, "XML", 0);
  EXPECT_EQ(ctx.Section6Totals->Count(), 0);
}

}  // namespace
}  // namespace rovlak::test
