#include "desktop/core/packet_sort.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "desktop/core/report_files.h"
#include "platform/format/format.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace fs = std::filesystem;

namespace {

const std::string kPack = "//ФайлЗЮК/ПачкаВходящихДокументов/";

enum class Quarter { None, ZeroWithYear, PeriodCode, Number, Fourth };

// Paths below the pack element; "$/" stands for the root element of the rule.
struct RootRule {
  const char* root;
  const char* kind;
  const char* regNum;
  const char* year;
  Quarter quarter;
  const char* quarterPath;
  const char* regNumElse = nullptr;  // where the number is when regNum selects nothing
};

constexpr const char* kCalcRoot2010 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ";
constexpr const char* kIndividualRoot = "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ";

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

std::string PathOf(const RootRule& rule, const char* relative) {
  const std::string_view rel(relative);
  if (rel.substr(0, 2) == "$/") return kPack + rule.root + "/" + std::string(rel.substr(2));
  return kPack + std::string(rel);
}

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
  return s.find('/') == std::string_view::npos && s.find('\\') == std::string_view::npos &&
         s.find("..") == std::string_view::npos && s != ".";
}

}  // namespace

SortValues ClassifyReport(const FirstNodeText& first) {
  SortValues v;
  v.kind = kUnsortedKind;
  for (const RootRule& rule : kRules) {
    if (!first(kPack + rule.root)) continue;
    v.kind = rule.kind;
    if (rule.root == std::string_view(kIndividualRoot)) {
      // A missing form name reads as empty text, which is not "СПВ-1".
      if (first(PathOf(rule, "$/ВидФормы")).value_or("") == "СПВ-1") v.kind = "SPV_1";
    }
    if (auto reg = first(PathOf(rule, rule.regNum))) v.regNum = *reg;
    else if (rule.regNumElse && (reg = first(PathOf(rule, rule.regNumElse)))) v.regNum = *reg;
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
        if (auto q = first(PathOf(rule, rule.quarterPath))) v.quarter = std::to_string(fmt::StrToIntDef(*q, 0));
        break;
    }
  }
  if (!IsSafeFolderText(v.year) || !IsSafeFolderText(v.quarter) || !IsSafeFolderText(v.regNum)) {
    v = SortValues{std::string(kUnsortedKind), {}, {}, {}};
  }
  return v;
}

std::string DestinationFolder(const std::string& destination, const SortValues& values) {
  std::string folder = destination + "/" + values.kind;
  if (!values.quarter.empty() && !values.year.empty()) folder += "/" + values.quarter + "_" + values.year;
  else if (values.quarter.empty() && !values.year.empty()) folder += "/" + values.year;
  if (!values.regNum.empty()) folder += "/" + values.regNum;
  return folder;
}

bool DestinationInsideSource(const std::string& source, const std::string& destination) {
  // By whole folder names of the real paths: a destination beside the source whose name begins with
  // the source's ("L" and "Lsorted") is not inside it, and another spelling of the same folder is.
  std::error_code ec;
  const fs::path src = fs::weakly_canonical(fs::absolute(source, ec), ec);
  if (ec) return false;
  const fs::path dst = fs::weakly_canonical(fs::absolute(destination, ec), ec);
  if (ec) return false;
  auto s = src.begin(), d = dst.begin();
  for (; s != src.end(); ++s, ++d) {
    if (s->empty()) continue;  // the trailing separator of "dir/"
    if (d == dst.end() || *s != *d) return false;
  }
  return true;
}

bool CopyToFolder(const std::string& file, const std::string& folder, std::string* error) {
  std::error_code ec;
  fs::copy_file(file, fs::path(folder) / fs::path(file).filename(), fs::copy_options::overwrite_existing, ec);
  if (ec && error) *error = ec.message();
  return !ec;
}

void PacketSorter::sortDoc(const std::string& path) {
  for (const FolderEntry& entry : ListFolder(path)) {
    if (stopRequested && stopRequested()) return;
    const std::string full = JoinPath(path, entry.name);
    if (entry.isFolder && recurse_) sortDoc(full);
    if (!entry.isFile || !MatchesReportMask(entry.name)) continue;
    SortValues values;
    xml::Document doc;
    if (doc.LoadFile(full)) {
      values = ClassifyReport([&](const std::string& xpath) -> std::optional<std::string> {
        const xml::Node node = doc.SelectSingleNode(xpath);
        if (!node) return std::nullopt;
        return node.Text();
      });
    } else {
      values.kind = kUnparsedKind;
    }
    const std::string folder = DestinationFolder(destination_, values);
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string reason;
    if (!CopyToFolder(full, folder, &reason) && onCopyFailed) onCopyFailed(full, reason);
  }
}

}  // namespace rovlak
