// The payer's activity code and registration address of a 2010-2011 calculation, looked up in the
// reference database: the blocks of the short root in their order, the title of the full-name root.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calc/rsv2010/Check.h"
#include "engine/core/Context.h"
#include "engine/core/ReferenceData.h"
#include "engine/files/PackageFiles.h"
#include "platform/xml/xml.h"
#include "tests/calc/Rsv2010Report.h"
#include "tests/support/refdb_test.h"

namespace rovlak::test {
namespace {

// Runs the calculation check against the reference database held in dm_ and gathers what it files
// about the payer's activity code and address. A test builds the report's XML, changes the payer's
// blocks in the tree and compares both lists with the expected ones, element by element, so the
// order of filing is part of the result.
class Rsv2010Payer : public ReferenceDbTest {
 protected:
  // The activity-code findings and the addresses of the address records, in their order.
  struct Looked {
    std::vector<std::string> codes, addresses;
  };
  // Each call makes its own context, so a second run in the same test sees none of the first run's
  // findings. The report supplies only shortRoot, so the tree must come from a report of the same
  // root.
  Looked Check(const Rsv2010Report& report, const XmlTree& tree) {
    CheckContext ctx;
    ctx.fmDM = dm_.get();
    xml::Document doc;
    // EXPECT rather than ASSERT, since the fatal macros cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(doc.LoadXml(tree.Xml()));
    calc::CheckCalc2010(ctx, "/DATA/R.XML", NamedFile("/data/R.xml"), doc, report.shortRoot);
    Looked out;
    auto struc = ctx.ResultRegistry->Items("STRUC");
    // Registry items are numbered from 1 up to the number kept under CNT.
    for (int n = 1; n <= struc->Items("CNT")->AsInteger(); ++n) out.codes.push_back(struc->Items(n)->Items("TXT")->AsString());
    auto kladr = ctx.ResultRegistry->Items("KLADR");
    for (int n = 1; n <= kladr->Items("CNT")->AsInteger(); ++n) {
      xml::Document node;
      // NODE holds the address record as XML text, so it is parsed again to get at the region.
      EXPECT_TRUE(node.LoadXml(kladr->Items(n)->Items("NODE")->AsString()));
      out.addresses.push_back(node.SelectSingleNode("//Регион/ГеографическоеНазвание").Text());
    }
    return out;
  }

  // The trailing space belongs to the text, as the findings are compared whole.
  static std::string Unknown(const std::string& code) {
    return "Указанное значение кода по ОКВЭД (" + code + ") отсутствует в классификаторе ";
  }
};

// A null code leaves the block without the КодПоОКВЭД element, which is not the same as an empty
// one.
void Payer(XmlTree& t, const std::string& block, const char* code, const char* region) {
  if (code) t.Set(block + "/КодПоОКВЭД", code);
  t.Set(block + "/АдресРегистрации/ТипАдреса", "РОССИЙСКИЙ");
  t.Set(block + "/АдресРегистрации/РоссийскийАдрес/Регион/ГеографическоеНазвание", region);
}

TEST_F(Rsv2010Payer, BlocksOfTheShortRoot) {
  Rsv2010Report report(2010, true);
  const std::string payer = report.Root() + "/Плательщик";
  struct Case {
    const char* name;
    void (*blocks)(XmlTree&, const std::string&);
    std::vector<std::string> codes, addresses;
  };
  const Case cases[] = {
      {"legal entity, then person",
       [](XmlTree& t, const std::string& p) {
         Payer(t, p + "/ЮЛ", "99.99", "Нигдейск");
         Payer(t, p + "/ФЛ", "88.88", "Невидимск");
       },
       {Unknown("99.99"), Unknown("88.88")},
       {"Нигдейск", "Невидимск"}},
      {"person without an activity code", [](XmlTree& t, const std::string& p) { Payer(t, p + "/ФЛ", nullptr, "Невидимск"); },
       {}, {"Невидимск"}},
      {"neither block", [](XmlTree&, const std::string&) {}, {}, {}},
      {"known code and address", [](XmlTree&, const std::string&) {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmlTree t = report.Build();
    // The name chooses the setup: only this case keeps the payer the builder wrote.
    if (std::string(c.name) != "known code and address") t.Remove(payer);
    c.blocks(t, payer);
    const Looked got = Check(report, t);
    EXPECT_EQ(got.codes, c.codes);
    EXPECT_EQ(got.addresses, c.addresses);
  }
}

TEST_F(Rsv2010Payer, TitleOfTheFullNameRoot) {
  Rsv2010Report report;
  XmlTree t = report.Build();
  t.Set(report.Root() + "/КодПоОКВЭД", "99.99");
  t.Set(report.Root() + "/АдресРегистрации/РоссийскийАдрес/Регион/ГеографическоеНазвание", "Нигдейск");
  const Looked got = Check(report, t);
  EXPECT_EQ(got.codes, std::vector<std::string>{Unknown("99.99")});
  EXPECT_EQ(got.addresses, std::vector<std::string>{"Нигдейск"});
  // Without the title's code the empty code is looked up.
  t.Remove(report.Root() + "/КодПоОКВЭД");
  // The list holds one code, not two, because this run starts with an empty registry.
  EXPECT_EQ(Check(report, t).codes, std::vector<std::string>{Unknown("")});
}

}  // namespace
}  // namespace rovlak::test
