// A fixture that runs the line rules and the rate arithmetic of one subsection 2.1 of a 2014 or
// 2015 calculation on figures set directly in ReportValues.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "calc/rsv2014/Run.h"
#include "tests/personal/personal_support.h"

namespace rovlak::test {

class SubsectionRules : public PackTest {
 public:
  using Lines = std::map<std::string, std::vector<double>>;  // columns 3, 4, ...


 protected:
  std::vector<Finding> Run(const char* code, const char* year, const Lines& lines, int format = 2015) {
    Recreate(ctx.ResultRegistry);
    const std::string root = std::string("РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_") +
                             std::to_string(format);
    EXPECT_TRUE(doc.LoadXml("<ФайлЗЮК><ПачкаВходящихДокументов><" + root + "><КалендарныйГод>" + year +
                            "</КалендарныйГод></" + root + "></ПачкаВходящихДокументов></ФайлЗЮК>"));
    const calc::rsv2014::Profile& profile =
        format == 2014 ? calc::rsv2014::Profile2014() : calc::rsv2014::Profile2015();
    calc::rsv2014::Run run(ctx, profile, "/DATA/РАСЧЕТ.XML", NamedFile("/data/Расчет.xml"), doc);
    run.tariffCode = code;
    for (const auto& [line, columns] : lines)
      for (std::size_t i = 0; i < columns.size(); ++i)
        ctx.ReportValues->Items(line)->Items(std::to_string(i + 3))->SetAsFloat(columns[i]);
    calc::rsv2014::SubsectionLineRules(run);
    return Findings(ctx);
  }
  // The findings of the line rules ("line:column text"), or of the rate arithmetic alone.
  std::vector<std::string> Placed(const char* code, const char* year, const Lines& lines, bool rates = false,
                                  int format = 2015) {
    std::vector<std::string> out;
    for (const Finding& f : Run(code, year, lines, format))
      if ((f.text.find("(Указано в РСВ :") != std::string::npos) == rates)
        out.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.text);
    return out;
  }

  xml::Document doc;
};

}  // namespace rovlak::test
