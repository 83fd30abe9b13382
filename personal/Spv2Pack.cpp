// The SPV-2 register: each document against the inventory and against the register's first
// document, its type, dates and category flags, and its insurance-record periods.
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/Context.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/Registry.h"
#include "engine/filecheck/FileLevel.h"
#include "engine/validation/Validation.h"
#include "personal/Elements.h"
#include "personal/InsurancePeriods.h"
#include "personal/PackChecks.h"
#include "personal/PackFrame.h"
#include "personal/Stores.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

// The macro exists so that the shared prefix joins the two paths as adjacent string literals at
// compile time. It is undefined right after them to keep the short name from leaking into the rest
// of the code.
#define PACK "//ФайлЗЮК/ПачкаВходящихДокументов/"
constexpr const char* kInventoryPath = PACK "ВХОДЯЩАЯ_ОПИСЬ";
constexpr const char* kDocumentPath = PACK "СВЕДЕНИЯ_О_СТРАХОВОМ_СТАЖЕ_ЗЛ_ДЛЯ_УСТАНОВЛЕНИЯ_ПЕНСИИ";
#undef PACK

// The texts of the findings by their number; 15 is built around its two dates.
const char* const kText[] = {
    "",
    "Неправильно заполнен элемент \"ДатаСоставления\"",
    "Код категории должен совпадать в описи и в СПВ",
    "Блоки должны быть уникальны по значению элемента Страховой номер",
    "ИНН должен быть одинаковым во всех документах в реестре",
    "КПП должен быть одинаковым во всех документах в реестре",
    "Наименование страхователя должно быть одинаковым во всех документах в реестре",
    "Регистрационный номер страхователя должен быть одинаковым во всех документах в реестре",
    // The "c" of "cведений" is a Latin letter.
    "Тип cведений должен быть одинаковым во всех документах в реестре",
    "Элементы «Отчетный период» и «Календарный год» в заголовке раздела 6 равняться элементам «Отчетный период» и "
    "«Календарный год» по всем разделам 6 с типом «ИСХОДНАЯ»",
    "Корректируемый отчетный период должен быть одинаковым во всех документах в реестре",
    "КорректируемыйОтчетныйПериод должен быть равным либо раньше, чем ОтчетныйПериод",
    "Если тип сведений принимает значение «КОРРЕКТИРУЮЩАЯ» или «ОТМЕНЯЮЩАЯ», то должен быть заполнен  блок  "
    "«КорректируемыйОтчетныйПериод»",
    "Если тип сведений принимает значение «ИСХОДНАЯ», то блок  «КорректируемыйОтчетныйПериод» должен отсутствовать",
    "Неправильно заполнен элемент \"ДатаЗаполнения\"",
    "",
    "Дата заполнения не должна превышать текущую дату",
    "При значении «ИСХОДНАЯ» или «КОРРЕКТИРУЮЩАЯ» элемента Тип сведений должен быть указаны блок Стажевый период и "
    "элементы Признак начисления страховых взносов на ОПС, Признак начисления страховых взносов по дополнительному "
    "тарифу",
    "При значении «ОТМЕНЯЮЩАЯ» элемента Тип сведений должны отсутствовать блок Стажевый период и элементы Признак "
    "начисления страховых взносов на ОПС, Признак начисления страховых взносов по дополнительному тарифу",
    "При значении «НЕТ» элемента Признак начисления страховых взносов на ОПС указание значения «СДП» и «ФЛ» в "
    "элементе Код категории недопустимо",
    "При значениях «СДП» и «ФЛ» элемента Код категории элемент Признак начисления страховых взносов по "
    "дополнительному тарифу должен принимать значение «НЕТ» ",
    "При значении «НЕТ» элемента Признак начисления страховых взносов по дополнительному тарифу во всех блоках "
    "Стажевый период элемент Количество льготных составляющих должен быть равен нулю",
    "При значении элемента Код категории, равном \"СДП\", элемент Количество льготных составляющих и блоки Льготный "
    "Стаж не могут быть указаны",
};

// Returns 0 for an absent element as well as for text that is no date. Callers use 0 as "no usable
// date" and test for it before comparing.
double ReadDate(const xml::Node& n) {
  double v = 0;
  return n && fmt::TryStrToDate(n.Text(), v) ? v : 0;
}

std::int32_t ReadInt(std::string_view s) { return fmt::StrToIntDef(s, 0); }

// The elements of one document that the rules read, found in one pass over its children.
struct DocumentNodes {
  // An element that the document lacks leaves its node empty, and an empty node tests false. The
  // presence rules rely on that.
  xml::Node number, type, insurance, category, tax, shortName, regNum, period, corrected, pension, additional, filled;
  xml::NodeList periods;
};

// Looks at direct children only, so an element of the same name deeper in the document is not
// picked up. To read another element, add a node to DocumentNodes and a row to the table.
DocumentNodes ReadDocument(const xml::Node& d) {
  static constexpr std::pair<std::string_view, xml::Node DocumentNodes::*> kElements[] = {
      {"НомерВпачке", &DocumentNodes::number},
      {"ТипСведений", &DocumentNodes::type},
      {"СтраховойНомер", &DocumentNodes::insurance},
      {"КодКатегории", &DocumentNodes::category},
      {"НалоговыйНомер", &DocumentNodes::tax},
      {"НаименованиеКраткое", &DocumentNodes::shortName},
      {"РегистрационныйНомер", &DocumentNodes::regNum},
      {"ОтчетныйПериод", &DocumentNodes::period},
      {"КорректируемыйОтчетныйПериод", &DocumentNodes::corrected},
      {"ПризнакНачисленияВзносовОПС", &DocumentNodes::pension},
      {"ПризнакНачисленияВзносовПоДопТарифу", &DocumentNodes::additional},
      {"ДатаЗаполнения", &DocumentNodes::filled},
  };
  DocumentNodes n;
  for (xml::Node c = d.FirstChild(); c; c = c.NextSibling()) {
    // Periods repeat, so they are collected in document order and kept out of the table, which
    // holds one node per name.
    if (c.IsElement("СтажевыйПериод")) {
      n.periods.push_back(c);
      continue;
    }
    for (const auto& [name, member] : kElements) {
      // The first element of a name wins; a later one finds its node taken and is passed over.
      if (!(n.*member) && c.IsElement(name)) {
        n.*member = c;
        break;
      }
    }
  }
  return n;
}

// The register's values, all taken from its first document.
struct Register {
  // The first document is later compared with these values too and agrees with itself, so a
  // deviation is reported on the documents that follow.
  std::string year, quarter, corYear, corQuarter, category, type;
};

// Holds the state of one pass over one register. Run fills the inventory and register values
// before CheckDocument reads them, and the surnames pile up from document to document, so an
// object serves one Run.
class Spv2Check {
 public:
  Spv2Check(CheckContext& ctx, std::string_view fileName) : ctx_(ctx), fileName_(fileName) {}

  void Run(xml::Document& doc, LoadedFile& pack) {
    const xml::Node inventory = doc.SelectSingleNode(pack.Anchored(kInventoryPath));
    const xml::NodeList documents = doc.SelectNodes(pack.Anchored(kDocumentPath));
    // Has to come before ReadRegister, which stores this register's period and category in
    // PackageFacts; done afterwards it would throw them away.
    Recreate(ctx_.PackageFacts);
    inn_ = TextOf(inventory, "СоставительПачки/НалоговыйНомер/ИНН");
    kpp_ = TextOf(inventory, "СоставительПачки/НалоговыйНомер/КПП");
    regNum_ = TextOf(inventory, "СоставительПачки/РегистрационныйНомер");
    shortName_ = ChildPath(inventory, "СоставительПачки/НаименованиеКраткое");
    compiled_ = ReadDate(ChildPath(inventory, "ДатаСоставления"));
    // Reported once for the register. With compiled_ at 0 the comparison of dates in CheckDocument
    // is skipped, so the bad date does not bring a finding on every document.
    if (compiled_ == 0) File(1, "", 0);
    // The schema asks for one document at least; nothing more to compare without one.
    if (documents.empty()) return;
    ReadRegister(documents.front());
    for (const xml::Node& d : documents) CheckDocument(d);
  }

 private:
  // `rule` indexes kText, so the order of that table must not change. Rule 15 has an empty entry
  // there and has to pass its own text. Rule 21 is filed at level 20, the others at 30.
  void File(int rule, std::string_view title, std::int32_t column, std::string_view text = {}) {
    const char* level = rule == 21 ? "20" : "30";
    AddError(ctx_, 0, column, title, fileName_, "СЗВ", level, text.empty() ? kText[rule] : text, "", level);
  }

  void ReadRegister(const xml::Node& first) {
    r_.year = TextOf(first, "ОтчетныйПериод/Год");
    r_.quarter = TextOf(first, "ОтчетныйПериод/Квартал");
    r_.corYear = TextOf(first, "КорректируемыйОтчетныйПериод/Год");
    r_.corQuarter = TextOf(first, "КорректируемыйОтчетныйПериод/Квартал");
    r_.category = TextOf(first, "КодКатегории");
    r_.type = TextOf(first, "ТипСведений");
    // Leaves the register's periods and category in PackageFacts under this file's name, where
    // PackFileRecord can find them again. The type is not stored there.
    PackFileRecord record(ctx_, fileName_);
    record.SetText(PackField::Quarter, r_.quarter);
    record.SetText(PackField::Year, r_.year);
    record.SetText(PackField::CorQuarter, r_.corQuarter);
    record.SetText(PackField::CorYear, r_.corYear);
    record.SetText(PackField::Category, r_.category);
  }

  void CheckDocument(const xml::Node& d) {
    const DocumentNodes n = ReadDocument(d);
    const std::int32_t number = ReadInt(n.number.Text());
    const std::string title = RecordTitle(d);
    const std::string person = text::Trim(n.insurance.Text());
    const std::string surname = text::Trim(TextOf(d, "ФИО/Фамилия"));
    const std::string type = n.type.Text();

    // An absent category is not reported here; only one that is present and differs is.
    if (n.category && n.category.Text() != r_.category) File(2, title, number);

    // The register's category is the same for every document, so the documents seen are kept by
    // insurance number alone.
    auto seen = surnames_.find(person);
    // A repeat counts only when the number is not empty and the document last seen with it had a
    // surname. Documents without a number therefore do not collide with one another.
    if (seen != surnames_.end() && !seen->second.empty() && !person.empty()) File(3, title, 0);
    // Stored after the test, or each document would match itself. The latest surname replaces the
    // earlier one.
    surnames_[person] = surname;

    // The tax number and КПП are compared even when the document lacks them. The short name below
    // is compared only when both the inventory and the document have one.
    if (TextOf(n.tax, "ИНН") != inn_) File(4, title, number);
    if (TextOf(n.tax, "КПП") != kpp_) File(5, title, number);
    if (n.shortName && shortName_ && n.shortName.Text() != shortName_.Text()) File(6, title, number);
    if (n.regNum.Text() != regNum_) File(7, title, number);

    if (type != r_.type) File(8, title, number);
    // Either half of the period is enough, and a difference in both still gives one finding.
    if (TextOf(n.period, "Год") != r_.year || TextOf(n.period, "Квартал") != r_.quarter) File(9, title, number);

    if (n.corrected) {
      const std::string corYear = TextOf(n.corrected, "Год");
      const std::string corQuarter = TextOf(n.corrected, "Квартал");
      if (corYear != r_.corYear || corQuarter != r_.corQuarter) File(10, title, number);
      const std::int32_t year = ReadInt(corYear), reportYear = ReadInt(r_.year);
      const std::int32_t reportQuarter = ReadInt(r_.quarter);
      // The corrected period may equal the report period but not follow it. For a report of year
      // 2013, quarter 2, a correction of 2013 quarter 3 fails, while 2012 quarter 4 passes.
      // Quarters are compared only within the same year and only when the report quarter reads as
      // a number other than 0.
      if (year > reportYear || (year == reportYear && ReadInt(corQuarter) > reportQuarter && reportQuarter != 0))
        File(11, title, 0);
    }

    if ((type == "КОРРЕКТИРУЮЩАЯ" || type == "ОТМЕНЯЮЩАЯ") && !n.corrected) File(12, title, number);
    if (type == "ИСХОДНАЯ" && n.corrected) File(13, title, number);

    const double filled = ReadDate(n.filled);
    if (filled == 0) File(14, title, 0);
    // Both dates must be usable, since a missing one has its own finding. The text is built here
    // because it quotes the two dates; equal dates pass.
    if (filled != 0 && compiled_ != 0 && filled > compiled_)
      File(15, title, 0,
           "ДатаЗаполнения (" + fmt::DateToStr(filled) +
               ") не должна превышать Дату составления пачки документов, указанную в блоке Входящая опись (" +
               fmt::DateToStr(compiled_) + ") ");
    // An unusable date is 0 and cannot exceed today, so it gets no second finding here. A document
    // filled in today passes.
    if (today_ < filled) File(16, title, number);

    // One finding covers all three parts, whichever of them is missing. Rule 18 below is its
    // mirror: for a cancelling document a single part present is enough.
    if ((type == "ИСХОДНАЯ" || type == "КОРРЕКТИРУЮЩАЯ") && (n.periods.empty() || !n.pension || !n.additional))
      File(17, title, number);
    if (type == "ОТМЕНЯЮЩАЯ" && (!n.periods.empty() || n.pension || n.additional)) File(18, title, number);

    // Taken from the register's category, not the document's own; a document that differs has
    // already been reported by rule 2.
    const bool paysNoContributions = r_.category == "СДП" || r_.category == "ФЛ";
    const std::string additional = n.additional.Text();
    if (n.pension && n.pension.Text() == "НЕТ" && paysNoContributions) File(19, title, number);
    // The flag must be present to be judged. Its absence is left to rule 17, which asks for it by
    // document type.
    if (n.additional && additional != "НЕТ" && paysNoContributions) File(20, title, number);

    CheckInsurancePeriods(ctx_, title, fileName_, d, 0, "СПВ-2");

    for (const xml::Node& p : n.periods) {
      const xml::Node count = Child(p, "КоличествоЛьготныхСоставляющих");
      const bool noAdditionalTariff = n.additional && additional == "НЕТ" && ReadInt(count.Text()) > 0;
      // For СДП the mere presence of the count or of a block is enough. A count of 0 therefore
      // brings rule 22, whereas rule 21 needs a count above 0.
      const bool sdp = r_.category == "СДП" && (count || Child(p, "ЛьготныйСтаж"));
      // Most of the work of the loop is the title, so it is built only for a period that has a
      // finding.
      if (!noAdditionalTariff && !sdp) continue;
      const std::string periodTitle = title + ", стажевой период № " + TextOf(p, "НомерСтроки");
      if (noAdditionalTariff) File(21, periodTitle, number);
      if (sdp) File(22, periodTitle, number);
    }
  }

  CheckContext& ctx_;
  // A view, not a copy: the caller's file name has to live as long as this object.
  std::string_view fileName_;
  std::string inn_, kpp_, regNum_;
  xml::Node shortName_;
  double compiled_ = 0;
  // Read once per object, so all documents of a register are held against the same day even when
  // the run passes midnight.
  const double today_ = fmt::Date();
  Register r_;
  // Insurance number to the surname of the document last seen with it.
  std::map<std::string, std::string> surnames_;
};

}  // namespace

void CheckSpv2Pack(CheckContext& ctx, std::string_view Title, std::string_view FileName, LoadedFile& Pack) {
  // The steps run from cheap to specific, and each may stop the check. A file already marked is
  // left alone, and one that fails the schema is not examined further, so the rules in Spv2Check
  // can count on the structure that the schema demands.
  if (!MarkFileChecked(ctx, Pack.RealPath(), "CheckSpv2Pack")) return;
  if (!ValidateAgainstSchema(ctx, Title, FileName, Pack.Doc(), ctx.AppDir + "schema/Spv_2.xsd")) return;
  CheckFileLevel(ctx, Title, FileName, Pack);
  Spv2Check(ctx, FileName).Run(Pack.Doc(), Pack);
}

}  // namespace rovlak
