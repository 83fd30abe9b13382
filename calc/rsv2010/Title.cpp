// The title of a 2010-2011 calculation: its values and section lists, section 1, the facts that
// the package check reads, the rule on the average headcount and the opening of section 2.
#include <string>

#include "calc/rsv2010/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "rates/Settlement.h"

namespace rovlak::calc::rsv2010 {
namespace {

// The facts are read from the title of a full-name report, whichever root the check runs under:
// a short-root report leaves them unwritten.
#define FULL_ROOT "ФайлЗЮК/ПачкаВходящихДокументов/РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ/"
// The single slash matches only when ФайлЗЮК is the document root. The year, the quarter and the
// number of persons are read through this path; the correction number and the payer's identifiers
// use the double-slash one, which matches at any depth.
constexpr const char* kFromRoot = "/" FULL_ROOT;
constexpr const char* kAnywhere = "//" FULL_ROOT;
#undef FULL_ROOT

constexpr const char* kT1 =
    "Если хотя бы одна графа строки 110 больше нуля, то среднесписочная численность не может равняться нулю";
constexpr const char* kT2 =
    "При использовании одного тарифа в расчете, коды тарифа на титульном листе и во втором разделе должны совпадать";
constexpr const char* kT3 =
    "При использовании нескольких кодов тарифов в расчете, на титульном листе необходимо указывать код тарифа \"00\"";

// Writes the package facts under the "РСВ" key and reads the title elements they come from. The
// "РСВ" node is fetched once in the constructor and every key is resolved below it. The object
// keeps a reference to the run, so it must not outlive it.
class Facts {
 public:
  explicit Facts(const Run& run) : run_(run), rsv_(run.calc.ctx.PackageFacts->Items("РСВ")) {}

  MultiArrayPtr operator[](std::string_view key) const { return rsv_->Items(key); }
  fmt::Amount Figure(std::string_view key, std::string_view column) const {
    return rsv_->Items(key)->Items(column)->AsAmount();
  }

  // The title element's node, null when the report has none.
  xml::Node Title(const char* prefix, const char* element) const {
    return run_.doc.SelectSingleNode(std::string(prefix) + element);
  }
  // The element's text under the key when the element is present; false when it is not.
  bool CopyText(std::string_view key, const char* prefix, const char* element) const {
    // An absent element leaves the key as it was, so no empty text is written in its place. The
    // result lets a caller go on only when there was something to copy.
    const xml::Node node = Title(prefix, element);
    if (node) rsv_->Items(key)->SetAsString(node.Text());
    return static_cast<bool>(node);
  }

 private:
  const Run& run_;
  MultiArrayPtr rsv_;
};

void SelectSections(Run& run) {
  const CalcContext& calc = run.calc;
  run.section1 = calc.SelectAll("РасчетПоНачисленнымИуплаченнымСтраховымВзносам");
  run.section2 = calc.SelectAll("РасчетСтраховыхВзносовПоУстановленномуТарифу");
  run.section3 = calc.SelectAll("РасчетСтраховыхВзносовПоПониженномуТарифу");
  run.grounds = calc.SelectAll("ОснованияДляПримененияПониженногоТарифа/СведенияДляПримененияПониженногоТарифа");
  // The section-4 element has two possible names; the second is tried only when the first selects
  // nothing.
  run.section4 =
      calc.SelectAll("ОснованияДляПримененияПониженногоТарифа/РасчетСоответствияУсловийНаПравоПримененияПониженногоТарифа");
  if (run.section4.empty())
    run.section4 = calc.SelectAll(
        "ОснованияДляПримененияПониженногоТарифа/РасчетСоответствияУсловийНаПравоПримененияПониженногоТарифаПоСтатьям57и58");
  run.section5 = calc.SelectAll("СведенияОзадолженностиПоСтраховымВзносамНаОПСпоСостояниюНа31.12.2009");
}

void WriteFacts(Run& run) {
  const CalcContext& calc = run.calc;
  const Facts facts(run);
  const auto v = [&](const char* line, const char* column) { return calc.Figure(line, column); };

  facts.CopyText("ГОД", kFromRoot, "КалендарныйГод");
  facts.CopyText("КВАРТАЛ", kFromRoot, "КодОтчетногоПериода");
  // The node "114" carries the total of both columns while its children "3" and "4" carry the
  // single ones: with 100 and 50 the node holds 150 and the children 100 and 50.
  facts["114"]->SetAsAmount(v("114", "3") + v("114", "4"));
  for (const char* c : {"3", "4"}) facts["114"]->Items(c)->SetAsAmount(v("114", c));
  for (const char* c : {"3", "4"}) facts["120"]->Items(c)->SetAsAmount(v("120", c));
  // Zero goes in first so that the key holds a number even when the title has no such element or
  // the report has another root.
  facts["КоличествоЗЛ"]->SetAsFloat(0);
  if (const xml::Node n = facts.Title(kFromRoot, "КоличествоЗЛ"))
    facts["КоличествоЗЛ"]->SetAsAmount(ReadAmount(n.Text()));

  // The closing balance as the accruals and payments make it; the first quarter's is the opening one.
  for (const char* c : {"3", "4"}) {
    fmt::Amount balance;
    if (facts.Figure("120", c).IsZero())
      balance = (v("110", c) - v("114", c)) - ((v("140", c) - v("144", c)) - v("100", c));
    facts["150_1"]->Items(c)->SetAsAmount(balance);
  }
  const MultiArrayPtr adv = calc.ctx.PackageFacts->Lookup("АДВ");
  const MultiArrayPtr quarter = adv ? adv->Lookup("КВАРТАЛ") : nullptr;
  if (fmt::StrToIntDef(quarter ? quarter->AsString() : std::string(), -1) == 1)
    for (const char* c : {"3", "4"}) facts["150_1"]->Items(c)->SetAsAmount(v("100", c));

  for (const char* c : {"3", "4"}) {
    fmt::Amount paid = v("144", c);
    const fmt::Amount balance = facts.Figure("150_1", c);
    if (balance.Sign() < 0) paid += balance.Abs();
    if (v("150", c).Sign() < 0) paid -= v("150", c).Abs();
    facts["UPLATA"]->Items(c)->SetAsAmount(paid);
  }

  facts["КОРРЕКТИРОВКА"]->SetAsInteger(0);
  if (const xml::Node n = facts.Title(kAnywhere, "НомерКорректировки"))
    facts["КОРРЕКТИРОВКА"]->SetAsInteger(fmt::StrToIntDef(n.Text(), 0));
  facts.CopyText("РЕГНОМЕР", kAnywhere, "РегистрационныйНомерЗЮК");
  if (facts.CopyText("ИНН", kAnywhere, "ИНН")) {
    const std::string inn = facts["ИНН"]->AsString();
    // Twelve characters that do not start with "00" mark an individual payer; a ten-character
    // number does not. Without the element the flag is not touched. AverageHeadcount picks its
    // finding code by this flag, so it has to run later.
    run.individualPayer = text::Length(inn) == 12 && text::Copy(inn, 1, 2) != "00";
  }
  facts.CopyText("КПП", kAnywhere, "КПП");
}

void AverageHeadcount(const Run& run) {
  const CalcContext& calc = run.calc;
  const double headcount = static_cast<double>(ParseAmount(calc.Text("СреднесписочнаяЧисленность")));
  // Stored before the rule is decided, so the value is there whether or not a finding follows.
  calc.ctx.ReportValues->Items("ТИТУЛ")->Items("СрСпЧисл")->SetAsFloat(headcount);
  fmt::Amount accrued;
  for (const char* c : {"3", "4", "5", "6"}) accrued += calc.Figure("110", c);
  if (headcount != 0 || accrued.Sign() <= 0) return;
  calc.File(run.individualPayer ? Finding{kGroup1, "10", "10"} : Error30(kGroup1), kT1);
}

void OpenSection2(const Run& run) {
  const CalcContext& calc = run.calc;
  if (run.section2.empty()) return;
  for (const char* line : {"241", "242", "243", "244"})
    for (const char* c : {"3", "4", "5", "6"}) calc.ctx.ReportValues->Items(line)->Items(c)->Items("sum")->SetAsFloat(0);
  const std::string& title = calc.ctx.CurrentTariffCode;
  if (run.section2.size() == 1) {
    if (run.section2.front().SelectSingleNode("КодТарифа").Text() != title) calc.File(Error30(kGroup2), kT2);
  } else if (title != "00") {
    calc.File(Error30(kGroup2), kT3);
  }
}

}  // namespace

void TitleStage(Run& run) {
  const CalcContext& calc = run.calc;
  // Must precede OpenSection2, which takes the title's tariff code back from the context.
  calc.ctx.CurrentTariffCode = calc.Text("КодУстановленногоТарифа");
  SelectSections(run);
  if (!run.section1.empty()) ReadSettlementSection2010(calc.ctx, calc.Title, calc.FileName, run.section1);
  WriteFacts(run);
  AverageHeadcount(run);
  OpenSection2(run);
}

}  // namespace rovlak::calc::rsv2010
