// What names the sorted folder of a report: the rules by root and the reading of their paths. The
// reading itself is the caller's (TextsReader), so that the program reaches the XML layer through the
// library whose copy of it serves the process.
#include <string_view>
#include <vector>

#include "desktop/core/packet_sort.h"
#include "platform/format/format.h"
#include "platform/os/os.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {

// Ends in a slash, so that a rule's root or relative path is appended as it stands; the leading
// "//" finds ФайлЗЮК at whatever depth it lies.
const std::string kPack = "//ФайлЗЮК/ПачкаВходящихДокументов/";

// Where the quarter comes from, in this order: nowhere (it stays empty), "0" once the year's
// element is there, a period code turned by PeriodCodeQuarter, the element's own number, or a
// fixed "4".
enum class Quarter { None, ZeroWithYear, PeriodCode, Number, Fourth };

// Paths below the pack element; "$/" stands for the root element of the rule.
struct RootRule {
  const char* root;
  const char* kind;
  // Must be set in each rule: it goes to PathOf untested, and a string_view cannot be made from a
  // null pointer.
  const char* regNum;
  // nullptr for reports sorted without a year; the year then stays empty.
  const char* year;
  Quarter quarter;
  // Must be set for PeriodCode and Number, which read it untested; the other quarters do not use
  // it.
  const char* quarterPath;
  const char* regNumElse = nullptr;  // where the number is when regNum selects nothing
};

constexpr const char* kCalcRoot2010 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ";
// Named because three places must agree on it: its rule, the form check in ClassifyReport and
// SortQueries.
constexpr const char* kIndividualRoot = "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ";

// SortQueries gathers its paths from this table, so a new rule brings its own. Its place matters:
// a later match writes over an earlier one.
const RootRule kRules[] = {
    {"РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_НЕ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ", "RSV_2",
     "$/РегистрационныйНомерЗЮК", "$/КалендарныйГод", Quarter::ZeroWithYear, nullptr},
    {"РАСЧЕТ_ПО_ВЗНОСАМ_ПО_ДОПОЛНИТЕЛЬНОМУ_ТАРИФУ_ЛЭВС", "RV_3", "$/РегистрационныйНомерЗЮК", "$/КалендарныйГод",
     Quarter::PeriodCode, "$/КодОтчетногоПериода"},
    {kCalcRoot2010, "SZV_ADV_RSV", "$/РегистрационныйНомерЗЮК", "$/КалендарныйГод", Quarter::PeriodCode,
     "$/КодОтчетногоПериода"},
    {"РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2012_ГОДА",
     "SZV_ADV_RSV", "$/РегистрационныйНомерЗЮК", "$/КалендарныйГод", Quarter::PeriodCode, "$/КодОтчетногоПериода"},
    {"РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2013_ГОДА",
     "SZV_ADV_RSV", "$/РегистрационныйНомерЗЮК", "$/КалендарныйГод", Quarter::PeriodCode, "$/КодОтчетногоПериода"},
    {"РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2014", "RSV2014",
     "$/РегистрационныйНомерЗЮК", "$/КалендарныйГод", Quarter::PeriodCode, "$/КодОтчетногоПериода"},
    // The 2015 calculation names its section-6 packs like the 2014 one: it lands beside them.
    {"РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2015", "RSV2014",
     "$/РегистрационныйНомерЗЮК", "$/КалендарныйГод", Quarter::PeriodCode, "$/КодОтчетногоПериода"},
    {"СВЕДЕНИЯ_ПО_ПАЧКЕ_ДОКУМЕНТОВ_РАЗДЕЛА_6", "RSV2014", "$/СоставительПачки/РегистрационныйНомер",
     "$/ОтчетныйПериод/Год", Quarter::PeriodCode, "$/ОтчетныйПериод/Квартал"},
    // An ADV-6-2 file holds the inventory alone, its payer's number under Страхователь: without it the
    // inventory would land apart from the calculation and packs it belongs to.
    {"ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ", "SZV_ADV_RSV",
     "ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ/СоставительПачки/РегистрационныйНомер", "$/ОтчетныйПериод/Год",
     Quarter::Number, "$/ОтчетныйПериод/Квартал", "$/Страхователь/РегистрационныйНомер"},
    {kIndividualRoot, "SZV_ADV_RSV", "ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ/СоставительПачки/РегистрационныйНомер",
     "ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ/ОтчетныйПериод/Год", Quarter::Number,
     "ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ/ОтчетныйПериод/Квартал"},
    {"СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", "SZV_ADV_RSV",
     "ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ_И_ПО_СТРАХОВЫМ_ВЗНОСАМ/СоставительПачки/РегистрационныйНомер",
     "ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ_И_ПО_СТРАХОВЫМ_ВЗНОСАМ/ОтчетныйПериод/Год", Quarter::Number,
     "ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ_И_ПО_СТРАХОВЫМ_ВЗНОСАМ/ОтчетныйПериод/Квартал"},
    {"ИС_СЗВ-4-1", "ADV_SZV", "ВХОДЯЩАЯ_ОПИСЬ/СоставительПачки/РегистрационныйНомер",
     "ВХОДЯЩАЯ_ОПИСЬ/ПачкаСЗВ4/РасчетныйПериод", Quarter::None, nullptr},
    {"ИС_СЗВ-4-2", "ADV_SZV", "ВХОДЯЩАЯ_ОПИСЬ/СоставительПачки/РегистрационныйНомер",
     "ВХОДЯЩАЯ_ОПИСЬ/ПачкаСЗВ4/РасчетныйПериод", Quarter::None, nullptr},
    {"ВЕДОМОСТЬ_УПЛАТЫ", "ADV_SZV", "ВХОДЯЩАЯ_ОПИСЬ/СоставительПачки/РегистрационныйНомер", "$/РасчетныйПериод",
     Quarter::None, nullptr},
    {"РЕЕСТР_ДСВ_РАБОТОДАТЕЛЬ", "DSV_3", "ВХОДЯЩАЯ_ОПИСЬ_РЕЕСТРА/СоставительПачки/РегистрационныйНомер",
     "ВХОДЯЩАЯ_ОПИСЬ_РЕЕСТРА/РеестрДСВ/Год", Quarter::None, nullptr},
    {"СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ", "SZV_ADV_RSV",
     "ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ/СоставительПачки/РегистрационныйНомер",
     "ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ/ОтчетныйГод", Quarter::Fourth, nullptr},
    {"ЗАЯВЛЕНИЕ_О_ДОБРОВОЛЬНОМ_ВСТУПЛЕНИИ_В_ПРАВООТНОШЕНИЯ_В_ЦЕЛЯХ_УПЛАТЫ_ДСВ", "DSV_1",
     "ВХОДЯЩАЯ_ОПИСЬ/СоставительПачки/РегистрационныйНомер", nullptr, Quarter::None, nullptr},
    {"АНКЕТА_ЗЛ", "ADV_1", "ВХОДЯЩАЯ_ОПИСЬ/СоставительПачки/РегистрационныйНомер", nullptr, Quarter::None, nullptr},
    {"ЗАЯВЛЕНИЕ_ОБ_ОБМЕНЕ", "ADV_2", "ВХОДЯЩАЯ_ОПИСЬ/СоставительПачки/РегистрационныйНомер", nullptr, Quarter::None,
     nullptr},
    {"ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ", "ADV_3", "ВХОДЯЩАЯ_ОПИСЬ/СоставительПачки/РегистрационныйНомер", nullptr,
     Quarter::None, nullptr},
};

// "$/ОтчетныйПериод/Год" is read inside the rule's root element. A path without "$/", such as
// "ВХОДЯЩАЯ_ОПИСЬ/...", starts beside the root, where the pack keeps its inventory.
std::string PathOf(const RootRule& rule, const char* relative) {
  const std::string_view rel(relative);
  if (rel.substr(0, 2) == "$/") return kPack + rule.root + "/" + std::string(rel.substr(2));
  return kPack + std::string(rel);
}

// Code 9 gives "3" and 12 gives "4"; another number, or a text that is no number, gives "0".
std::string PeriodCodeQuarter(const std::string& text) {
  switch (fmt::StrToIntDef(text, 0)) {
    case 3: return "1";
    case 6: return "2";
    case 9: return "3";
    case 12: return "4";
    default: return "0";
  }
}

// A folder name taken from a report must stay one folder below its parent.
bool IsSafeFolderText(std::string_view s) {
  // ".." is refused anywhere in the text, so "1..2" fails as well. Empty text passes, since a rule
  // may leave a value empty.
  return s.find('/') == std::string_view::npos && s.find('\\') == std::string_view::npos &&
         s.find("..") == std::string_view::npos && s != ".";
}

}  // namespace

// Asks `first` for each root in turn and, where one is there, for the values its rule names.
// `first` must tell a missing element (nullopt) from an empty one (""), as the fallbacks below
// rest on that difference.
SortValues ClassifyReport(const FirstNodeText& first) {
  SortValues v;
  v.kind = kUnsortedKind;
  // The loop does not end at a match, so the last matching rule names the kind: a pack with both
  // АНКЕТА_ЗЛ and ЗАЯВЛЕНИЕ_ОБ_ОБМЕНЕ becomes ADV_2. A value the later rule does not find keeps
  // what the earlier one set.
  for (const RootRule& rule : kRules) {
    if (!first(kPack + rule.root)) continue;
    v.kind = rule.kind;
    // The string_view makes this a comparison of the texts; two bare pointers would be compared by
    // address.
    if (rule.root == std::string_view(kIndividualRoot)) {
      // A missing form name reads as empty text, which is not "СПВ-1".
      if (first(PathOf(rule, "$/ВидФормы")).value_or("") == "СПВ-1") v.kind = "SPV_1";
    }
    // The second path is tried where the first selects nothing; an element that is there but empty
    // counts as found and leaves the number empty.
    if (auto reg = first(PathOf(rule, rule.regNum))) v.regNum = *reg;
    else if (rule.regNumElse && (reg = first(PathOf(rule, rule.regNumElse)))) v.regNum = *reg;
    // Kept apart from v.year because ZeroWithYear asks whether the element was there, which an
    // empty v.year could not tell.
    std::optional<std::string> year;
    if (rule.year && (year = first(PathOf(rule, rule.year)))) v.year = *year;
    switch (rule.quarter) {
      case Quarter::None: break;
      case Quarter::ZeroWithYear:
        if (year) v.quarter = "0";
        break;
      case Quarter::Fourth: v.quarter = "4"; break;
      case Quarter::PeriodCode:
        if (auto q = first(PathOf(rule, rule.quarterPath))) v.quarter = PeriodCodeQuarter(*q);
        break;
      case Quarter::Number:
        // Parsed and printed again, so that the folder gets a plain integer; a text that is no
        // number gives "0", while a missing element leaves the quarter empty.
        if (auto q = first(PathOf(rule, rule.quarterPath))) v.quarter = std::to_string(fmt::StrToIntDef(*q, 0));
        break;
    }
  }
  // One refused value drops them all, the kind too: a year "2014/1" sends the report to the
  // unsorted kind even if its number is good. The kind needs no test, as it comes from the
  // constants here and not from the report.
  if (!IsSafeFolderText(v.year) || !IsSafeFolderText(v.quarter) || !IsSafeFolderText(v.regNum)) {
    v = SortValues{std::string(kUnsortedKind), {}, {}, {}};
  }
  return v;
}

namespace {

// Every path ClassifyReport may ask for: the roots only whether they are there, the rest for text.
std::vector<xml::TextQuery> SortQueries() {
  std::vector<xml::TextQuery> queries;
  auto add = [&](const std::string& path, bool text) {
    // Rules share paths, such as the number under ВХОДЯЩАЯ_ОПИСЬ, and each is queried once. The
    // first entry decides whether text is read, so a value's path must not equal a root's.
    for (const xml::TextQuery& q : queries)
      if (q.path == path) return;
    queries.push_back({path, text, kLongestSortValue});
  };
  for (const RootRule& rule : kRules) {
    add(kPack + rule.root, false);
    // ClassifyReport asks for this path outside the rule's fields, so it is added by hand. A path
    // asked for there but not listed here would read as a missing element, with no error.
    if (rule.root == std::string_view(kIndividualRoot)) add(PathOf(rule, "$/ВидФормы"), true);
    for (const char* value : {rule.regNum, rule.regNumElse, rule.year, rule.quarterPath})
      if (value != nullptr) add(PathOf(rule, value), true);
  }
  return queries;
}

}  // namespace

SortRead SortValuesOfFile(const std::string& file, const std::function<bool()>& stop, const TextsReader& readTexts) {
  // Built at the first call and kept unchanged: the answers are matched to these queries by index.
  static const std::vector<xml::TextQuery> queries = SortQueries();
  SortRead read;
  const xml::FirstTexts found = readTexts(file, queries, stop);
  // The order decides the outcome: a stop is reported before a read error, and a read error before
  // a failed parse, so that a file that could not be read is not called a malformed one.
  if (found.stopped) {
    read.outcome = SortRead::Outcome::Stopped;
  } else if (found.readError != 0) {
    read.outcome = SortRead::Outcome::Unreadable;
    read.reason = os::ErrorText(found.readError);
  } else if (!found.parsed) {
    read.outcome = SortRead::Outcome::NotParsed;
    read.values.kind = kUnparsedKind;
  } else {
    read.outcome = SortRead::Outcome::Read;
    // Noted at the moment a value is asked for, so a cut text that no matching rule uses does not
    // spoil the sorting.
    std::string tooLong;  // the path of the first value asked for that was cut
    read.values = ClassifyReport([&](const std::string& xpath) -> std::optional<std::string> {
      for (std::size_t i = 0; i < queries.size(); ++i) {
        if (queries[i].path != xpath) continue;
        if (tooLong.empty() && i < found.cut.size() && found.cut[i]) tooLong = xpath;
        return found.texts[i];
      }
      return std::nullopt;
    });
    // A cut number or year would name a wrong folder, so the values found are given up. The
    // outcome stays Read, and the reason names the element by the part of its path after the last
    // slash.
    if (!tooLong.empty()) {
      read.values = SortValues{std::string(kUnsortedKind), {}, {}, {}};
      read.reason = "текст элемента «" + tooLong.substr(tooLong.rfind('/') + 1) + "» длиннее " +
                    std::to_string(kLongestSortValue) + " байт: по нему папку не назвать";
    }
  }
  return read;
}

}  // namespace rovlak
