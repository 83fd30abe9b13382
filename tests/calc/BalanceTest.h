// A fixture that runs the balance checks of a 2014 or 2015 calculation on stores filled directly
// (the document gives only the year and whether list 2.5.1 lists a pack).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "calc/rsv2014/Run.h"
#include "personal/Stores.h"
#include "tests/calc/Rsv2014Check.h"

namespace rovlak::test {

class BalanceTest : public PackTest {
 protected:
  using Texts = std::vector<std::string>;

  // A calculation of `year` in the format, with one entry in list 2.5.1 when `listed`; the stores
  // as the steps before would have left them are set by the test between Open and Run.
  void Open(bool listed, const char* year = "2015", int format = 2015) {
    Recreate(ctx.ResultRegistry);
    Recreate(ctx.PackageFacts);
    ctx.Section6Totals->Clear();
    XmlTree t("ФайлЗЮК");
    const std::string root = "ПачкаВходящихДокументов/" +
                             std::string(format == 2014 ? Rsv2014Package::kRoot2014 : Rsv2014Package::kRoot2015) + "/";
    t.Set(root + "КалендарныйГод", year);
    t.Ensure(root + "Раздел2РасчетПоТарифуИдопТарифу");
    if (listed)
      t.Set(root +
                "Раздел2РасчетПоТарифуИдопТарифу/Раздел_2_5/ПереченьПачекИсходныхСведенийПУ/СведенияОпачкеИсходных/"
                "ИмяФайла",
            "PACK.XML");
    EXPECT_TRUE(doc.LoadXml(t.Xml()));
    const calc::rsv2014::Profile& profile =
        format == 2014 ? calc::rsv2014::Profile2014() : calc::rsv2014::Profile2015();
    run = std::make_unique<calc::rsv2014::Run>(ctx, profile, "/DATA/РАСЧЕТ.XML", NamedFile("/data/Расчет.xml"), doc);
    calc::rsv2014::SelectNodeSets(*run);
  }
  void Set(const std::string& line, const std::string& column, double v) {
    ctx.ReportValues->Items(line)->Items(column)->SetAsFloat(v);
  }
  void SetSum(const std::string& line, const std::string& column, double v) {
    ctx.ReportValues->Items(line)->Items(column)->Items("sum")->SetAsFloat(v);
  }
  void Fact(const std::string& key, const std::string& v) {
    ctx.PackageFacts->Items("РСВ")->Items(key)->SetAsString(v);
  }
  void Persons(double title, double listed, std::int32_t packs) {
    ctx.PackageFacts->Items("РСВ")->Items("КоличествоЗЛ")->SetAsFloat(title);
    Set("2.5.1", "4", listed);
    InitialSection6Count(ctx)->SetAsInteger(packs);
  }
  // "line:column text" of what the balance checks filed.
  Texts Run() {
    calc::rsv2014::Balances(*run);
    Texts out;
    for (const Finding& f : Findings(ctx))
      out.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.text);
    return out;
  }
  // The findings whose text begins with `head`.
  Texts Starting(const Texts& all, const std::string& head) {
    Texts out;
    for (const std::string& t : all)
      if (t.find(head) != std::string::npos) out.push_back(t);
    return out;
  }

  xml::Document doc;
  std::unique_ptr<calc::rsv2014::Run> run;
};

}  // namespace rovlak::test
