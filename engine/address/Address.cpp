#include "engine/address/Address.h"

#include <exception>
#include <new>
#include <optional>
#include <string>

#include "engine/core/Context.h"
#include "engine/core/ReferenceData.h"
#include "engine/core/Registry.h"
#include "platform/db/db.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {

constexpr std::string_view kUnstructured = "НЕСТРУКТУРИРОВАННЫЙ";
constexpr std::string_view kRussian = "РОССИЙСКИЙ";

// One part of the address as the lookups see it.
struct Part {
  std::string NAME;
  std::string SOCR;
  std::string CODE;
};

// Apostrophes become blanks (the district name drops them), then the edges are trimmed.
std::string Clean(std::string_view s, bool dropApostrophes = false) {
  return text::Trim(text::ReplaceAll(s, "'", dropApostrophes ? "" : " "));
}

std::string ChildText(const xml::Node& node, std::string_view path) { return node.SelectSingleNode(path).Text(); }

// Abbreviations compare without regard to case (the classifier writes them in lower case, while the
// writing rules of the reports ask for capitals): the classifier's statements (db::Statement) find
// the rows, and that comparison is made here, on the rows they return, so that the database never
// upper-cases a value.
// An abbreviation as the database would compare it in capitals: held in its character set
// (windows-1251), trailing blanks not counted.
std::string SocrKey(std::string_view socr) {
  std::string key = text::FromCp1251(text::ToCp1251(text::UpperCase(socr)));
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

// The first row whose SOCR is the abbreviation; null when none is.
std::optional<db::Row> FirstWithSocr(const db::Rows& rows, const std::string& socrKey) {
  for (std::size_t i = 0; i < rows.Size(); ++i) {
    db::Row row = rows[i];
    if (SocrKey(row["SOCR"].AsString()) == socrKey) return row;
  }
  return std::nullopt;
}

std::string SocrMissing(std::string_view element) {
  return "Незаполнено либо не соответствует КЛАДР сокращение для элемента \"" + std::string(element) +
         "\" Российского адреса";
}

class AddressRun {
 public:
  AddressRun(CheckContext& ctx, const xml::Node& node) : ctx_(ctx), node_(node) {
    const std::int32_t cnt = ctx_.ResultRegistry->Items("KLADR")->Items("CNT")->AsInteger();
    N_ = cnt < 1 ? 1 : cnt + 1;
  }

  // The rules on what the address must hold, which need no look-up: they run whatever becomes of
  // the look-ups, before them (the region, district and city names) and after them.
  void NamesRule() {
    ReadParts();
    if (REGION.NAME.empty() && RAION.NAME.empty() && CITY.NAME.empty())
      Record("LVL1",
             "Должен быть заполнен элемент <ГеографическоеНазвание> хотя бы в одном из блоков "
             "<Регион>,<Район>,<Город>",
             30);
  }
  void RulesAfterLookups() {
    if (DOM.NAME.empty()) Record("LVL6", "Возможно должен быть заполнен элемент <Дом> Российского адреса", 10);
    if (!KORP.NAME.empty() && KORP.SOCR.empty())
      Record("LVL7", "Незаполнено сокращение для элемента Корпус Российского адреса", 10);
    if (!FLAT.NAME.empty() && FLAT.SOCR.empty())
      Record("LVL7", "Незаполнено сокращение для элемента Квартира Российского адреса", 10);
  }

  // The lookups in their order; throws when a lookup cannot run.
  void Lookups() {
    if (StepDue(REGION)) RegionStep();
    if (StepDue(RAION)) DistrictStep();
    if (StepDue(CITY)) CityStep();
    if (StepDue(PUNKT)) SettlementStep();
    if (StepDue(STREET)) StreetStep();
    if (!DOM.NAME.empty()) HouseStep();
    // Where the classifier gave the address no postcode, there is none to name.
    if (INDEX_ != found_)
      Record("IDX",
             found_.empty() ? "Индекс не сверен с адресом: по адресу индекс в КЛАДР не найден"
                            : "Индекс не соответствует адресу, индекс найденный по адресу: " + found_,
             10);
  }

  void File(std::string_view Title, std::string_view FileName, std::int32_t DocNumber) {
    if (!fault_) return;
    auto& reg = ctx_.ResultRegistry;
    reg->Items("KLADR")->Items("CNT")->SetAsInteger(N_);
    auto rec = Rec();
    rec->Items("GRF")->SetAsString(std::to_string(DocNumber));
    rec->Items("NODE")->SetAsString(node_.Xml());
    rec->Items("ZAGOLOVOK")->SetAsString((level_ < 30 ? "Предупреждение " : "Ошибка ") + std::string(Title));
    rec->Items("FNAME")->SetAsString(BareFileName(FileName));
    const std::string typ = std::to_string(level_);
    rec->Items("TYP")->SetAsString(typ);
    auto cnt = reg->Items("SUMMARY")->Items(typ)->Items("CNT");
    cnt->SetAsInteger(cnt->AsInteger() + 1);
  }

 private:
  MultiArrayPtr Rec() { return ctx_.ResultRegistry->Items("KLADR")->Items(N_); }

  // The message goes into its field at once; region, district and city faults make the record an
  // error, every other fault at least a warning.
  void Record(const char* field, std::string message, int level) {
    Rec()->Items(field)->SetAsString(std::move(message));
    if (level >= 30)
      level_ = 30;
    else if (level_ < 10)
      level_ = 10;
    fault_ = true;
  }

  // Once any fault is recorded the remaining levels are not looked up.
  bool StepDue(const Part& p) const { return !p.NAME.empty() && level_ == 0; }

  void ReadParts() {
    const xml::Node index = node_.SelectSingleNode("Индекс");
    INDEX_ = index ? index.Text() : "0";
    // The text at "РоссийскийАдрес/<element>/<child>", the first in document order as the path
    // would select it, with the address blocks selected once for all parts and each part's
    // elements once for its children.
    const xml::NodeList addresses = node_.SelectNodes("РоссийскийАдрес");
    const auto elements = [&](const char* element) {
      xml::NodeList out;
      for (const xml::Node& address : addresses)
        for (const xml::Node& e : address.SelectNodes(element)) out.push_back(e);
      return out;
    };
    const auto textAt = [](const xml::NodeList& elements, const char* child) {
      for (const xml::Node& e : elements)
        if (const xml::Node c = e.ChildNamed(child)) return c.Text();
      return std::string();
    };
    const auto named = [&](Part& p, const char* element, bool district = false) {
      const xml::NodeList e = elements(element);
      p.NAME = Clean(textAt(e, "ГеографическоеНазвание"), district);
      p.SOCR = Clean(textAt(e, "Сокращение"));
    };
    const auto numbered = [&](Part& p, const char* element) {
      const xml::NodeList e = elements(element);
      p.NAME = Clean(textAt(e, "Номер"));
      p.SOCR = Clean(textAt(e, "Сокращение"));
    };
    named(REGION, "Регион");
    named(RAION, "Район", true);
    named(CITY, "Город");
    named(PUNKT, "НаселенныйПункт");
    named(STREET, "Улица");
    numbered(DOM, "Дом");
    numbered(KORP, "Корпус");
    numbered(FLAT, "Квартира");
    REGION.CODE = "00";
    RAION.CODE = "000";
    CITY.CODE = "000";
    PUNKT.CODE = "000";
    STREET.CODE = "0000";
  }

  // The classifier does not change during a check call, so an identical look-up is answered once.
  db::Rows Select(db::Statement statement, const db::Params& params) {
    if (!ctx_.fmDM) throw db::DbError("нет соединения со справочной базой");
    return ctx_.fmDM->SelectRemembered(statement, params);
  }

  bool SocrKnown(const Part& p, int level) {
    const std::string key = SocrKey(p.SOCR);
    const db::Rows table = Select(db::Statement::AddressAbbreviations, {});
    for (std::size_t i = 0; i < table.Size(); ++i) {
      const db::Row row = table[i];
      if (row["LVL"].AsInteger() == level && SocrKey(row["SCNAME"].AsString()) == key) return true;
    }
    return false;
  }

  void RegionStep() {
    if (!SocrKnown(REGION, 1)) return Record("LVL1", SocrMissing("Регион"), 30);
    auto cached = ctx_.AddressCache->Items(REGION.NAME)->Items(REGION.SOCR);
    if (const std::string code = cached->Items("CODE")->AsString(); !code.empty()) {
      REGION.CODE = code;
      found_ = cached->Items("IDX")->AsString();
      return;
    }
    const auto found = FirstWithSocr(
        Select(db::Statement::Region, {{"NAME", REGION.NAME}, {"RAION", RAION.CODE}, {"CITY", CITY.CODE}, {"PUNKT", PUNKT.CODE}}),
        SocrKey(REGION.SOCR));
    if (!found) return Record("LVL1", "Регион " + REGION.NAME + " отсутствует в КЛАДР", 30);
    const db::Row& row = *found;
    REGION.CODE = row["REGION"].AsString();
    found_ = row["IDX"].AsString();
    cached->Items("CODE")->SetAsString(REGION.CODE);
    cached->Items("IDX")->SetAsString(found_);
  }

  void DistrictStep() {
    if (!SocrKnown(RAION, 2)) return Record("LVL2", SocrMissing("Район"), 30);
    const auto found = FirstWithSocr(Select(db::Statement::District, {{"NAME", RAION.NAME},
                                                           {"REGION", REGION.CODE},
                                                           {"CITY", CITY.CODE},
                                                           {"PUNKT", PUNKT.CODE}}),
                                     SocrKey(RAION.SOCR));
    if (!found) return Record("LVL2", "Район " + RAION.NAME + " отсутствует в КЛАДР в указанном регионе ", 30);
    const db::Row& row = *found;
    RAION.CODE = row["RAION"].AsString();
    found_ = row["IDX"].AsString();
  }

  void CityStep() {
    if (!SocrKnown(CITY, 3)) return Record("LVL3", SocrMissing("Город"), 30);
    db::Rows rows;
    if (REGION.CODE == "00")
      rows = Select(db::Statement::CityAnyRegion, {{"NAME", CITY.NAME}, {"PUNKT", PUNKT.CODE}});
    else if (RAION.CODE == "000")
      rows = Select(db::Statement::CityInRegion, {{"NAME", CITY.NAME}, {"REGION", REGION.CODE}, {"PUNKT", PUNKT.CODE}});
    else
      rows = Select(db::Statement::CityInDistrict,
                    {{"NAME", CITY.NAME}, {"REGION", REGION.CODE}, {"RAION", RAION.CODE}, {"PUNKT", PUNKT.CODE}});
    const auto found = FirstWithSocr(rows, SocrKey(CITY.SOCR));
    if (!found) return Record("LVL3", "Город " + CITY.NAME + " отсутствует в КЛАДР в указанном регионе/районе ", 30);
    const db::Row& row = *found;
    CITY.CODE = row["CITY"].AsString();
    RAION.CODE = row["RAION"].AsString();
    REGION.CODE = row["REGION"].AsString();
    found_ = row["IDX"].AsString();
  }

  void SettlementStep() {
    if (!SocrKnown(PUNKT, 4)) return Record("LVL4", SocrMissing("Населенный пункт"), 10);
    const auto found = FirstWithSocr(Select(db::Statement::Settlement, {{"NAME", PUNKT.NAME},
                                                             {"REGION", REGION.CODE},
                                                             {"RAION", RAION.CODE},
                                                             {"CITY", CITY.CODE}}),
                                     SocrKey(PUNKT.SOCR));
    if (!found)
      return Record("LVL4", "Населенный пункт " + PUNKT.NAME + " отсутствует в КЛАДР в указанном регионе/районе ", 10);
    const db::Row& row = *found;
    PUNKT.CODE = row["PUNKT"].AsString();
    found_ = row["IDX"].AsString();
  }

  void StreetStep() {
    if (!SocrKnown(STREET, 5)) return Record("LVL5", SocrMissing("Улица"), 10);
    const auto found = FirstWithSocr(Select(db::Statement::Street, {{"NAME", STREET.NAME},
                                                         {"REGION", REGION.CODE},
                                                         {"RAION", RAION.CODE},
                                                         {"CITY", CITY.CODE},
                                                         {"PUNKT", PUNKT.CODE}}),
                                     SocrKey(STREET.SOCR));
    if (!found)
      return Record("LVL5", "Улица " + STREET.NAME + " отсутствует в КЛАДР в указанном городе/населенном пункте", 10);
    const db::Row& row = *found;
    STREET.CODE = row["STREET"].AsString();
    found_ = row["IDX"].AsString();
  }

  // The house number takes no part in the lookup: the houses of the street only tell whether the
  // report's postcode is one of theirs.
  void HouseStep() {
    if (!SocrKnown(DOM, 6) && text::UpperCase(DOM.SOCR) != "Д")
      return Record("LVL6", "Незаполнено либо не соответствует КЛАДР сокращение для элемента Дом Российского адреса",
                    10);
    const auto rows = Select(db::Statement::House, {{"REGION", REGION.CODE},
                                         {"RAION", RAION.CODE},
                                         {"CITY", CITY.CODE},
                                         {"PUNKT", PUNKT.CODE},
                                         {"STREET", STREET.CODE}});
    for (std::size_t i = 0; i < rows.Size(); ++i) {
      if (std::string idx = rows[i]["IDX"].AsString(); idx == INDEX_) {
        found_ = std::move(idx);
        break;
      }
    }
  }

  CheckContext& ctx_;
  const xml::Node& node_;
  std::int32_t N_ = 1;
  int level_ = 0;
  bool fault_ = false;
  std::string INDEX_;
  std::string found_;
  Part REGION, RAION, CITY, PUNKT, STREET, DOM, KORP, FLAT;
};

}  // namespace

std::string CheckAddress(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                         const xml::Node& AddressNode, std::int32_t DocNumber) {
  AddressRun run(ctx, AddressNode);
  const std::string type = ChildText(AddressNode, "ТипАдреса");
  if (type == kUnstructured && ctx.ResultRegistry->Items("SUMMARY")->Items("DOCTYPE")->AsString() != kDsv1DocType) {
    AddError(ctx, 0, 0, Title, FileName, "СЗВ", "30",
             "элемент <ТипАдреса> может иметь значение \"НЕСТРУКТУРИРОВАННЫЙ\" только в документах типа "
             "\"СВЕДЕНИЯ_О_СМЕРТИ\" или "
             "\"ЗАЯВЛЕНИЕ_О_ДОБРОВОЛЬНОМ_ВСТУПЛЕНИИ_В_ПРАВООТНОШЕНИЯ_В_ЦЕЛЯХ_УПЛАТЫ_ДСВ\"",
             "", "30");
  }
  // A database lost before this address (said where it was lost) leaves out the look-ups alone.
  const bool lost = ctx.fmDM != nullptr && ctx.fmDM->Lost();
  bool failed = false;
  if (type == kRussian) run.NamesRule();
  if (type == kRussian && !lost) {
    // A lookup that fails ends the lookups but not the check: the faults found so far are filed,
    // the log says what failed, and the protocol says that this address was not checked to the
    // end, so that it cannot read as a correct address.
    std::string failure = "неизвестная ошибка";
    try {
      run.Lookups();
    } catch (const std::bad_alloc&) {
      throw;  // memory that ran short ends the check with its own finding
    } catch (const std::exception& e) {
      failed = true;
      failure = e.what();
    } catch (...) {
      failed = true;
    }
    if (failed && ctx.fmDM && !ctx.fmDM->Lost()) {
      ctx.fmDM->WriteErrorLog("Адрес не проверен по КЛАДР до конца (" + BareFileName(FileName) + ", документ №" +
                              std::to_string(DocNumber) + "): " + failure);
    }
  }
  if (type == kRussian) run.RulesAfterLookups();
  run.File(Title, FileName, DocNumber);
  if (failed && ctx.fmDM && ctx.fmDM->Lost()) {
    AddDatabaseLost(ctx, Title, FileName,
                    "адреса " + (DocNumber > 0 ? "документа №" + std::to_string(DocNumber) + " " : std::string()) +
                        "файла " + BareFileName(FileName));
  } else if (failed) {
    AddError(ctx, 0, 0, Title, FileName, "STRUC", "Ошибка",
             "Адрес не проверен по КЛАДР до конца: запрос к справочной базе не выполнен (см. CheckErr.log)", "",
             "40");
  }
  return {};
}

}  // namespace rovlak
