#include "desktop/core/packet_check.h"

#include "desktop/core/library.h"
#include "desktop/core/report_files.h"
#include "platform/format/format.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {

const char* const kPackageRoots[] = {
    "//ФайлЗЮК/ПачкаВходящихДокументов/РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_НЕ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ",
    "//ФайлЗЮК/ПачкаВходящихДокументов/"
    "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2012_ГОДА",
    "//ФайлЗЮК/ПачкаВходящихДокументов/"
    "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2013_ГОДА",
    "//ФайлЗЮК/ПачкаВходящихДокументов/РАСЧЕТ_ПО_ВЗНОСАМ_ПО_ДОПОЛНИТЕЛЬНОМУ_ТАРИФУ_ЛЭВС",
    "//ФайлЗЮК/ПачкаВходящихДокументов/РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ",
    "//ФайлЗЮК/ПачкаВходящихДокументов/ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ",
    "//ФайлЗЮК/ПачкаВходящихДокументов/СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ",
    "//ФайлЗЮК/ПачкаВходящихДокументов/ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ_И_ПО_СТРАХОВЫМ_ВЗНОСАМ",
    "//ФайлЗЮК/ПачкаВходящихДокументов/ИС_СЗВ-4-1",
    "//ФайлЗЮК/ПачкаВходящихДокументов/ИС_СЗВ-4-2",
    "//ФайлЗЮК/ПачкаВходящихДокументов/ВЕДОМОСТЬ_УПЛАТЫ",
    "//ФайлЗЮК/ПачкаВходящихДокументов/СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ",
    // The library checks a 2014 or 2015 package whole through any of its files: checked one by one,
    // each would list the same package again.
    "//ФайлЗЮК/ПачкаВходящихДокументов/РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2014",
    "//ФайлЗЮК/ПачкаВходящихДокументов/РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2015",
    "//ФайлЗЮК/ПачкаВходящихДокументов/СВЕДЕНИЯ_ПО_ПАЧКЕ_ДОКУМЕНТОВ_РАЗДЕЛА_6",
};

const char* const kListHead = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><СписокПротоколов>";
const char* const kListTail = "</СписокПротоколов>";

std::string Element(const char* name, std::string_view value) {
  return std::string("<") + name + ">" + xml::EscapeText(std::string(value)) + "</" + name + ">";
}

std::vector<std::string> FailureRecord(const std::string& checkedFolder) {
  return {"<Протокол>",
          "<ФайлHTML></ФайлHTML>",
          "<РегНомер></РегНомер>",
          "<Ошибок>1</Ошибок>",
          "<Предупреждений></Предупреждений>",
          "<ПроверенныеФайлы></ПроверенныеФайлы>",
          Element("ПутьКИсточнику", checkedFolder + "/"),
          "</Протокол>"};
}

// The sub-folders at every depth, as the walk meets them.
int CountFolders(const std::string& path) {
  int n = 0;
  for (const FolderEntry& entry : ListFolder(path)) {
    if (entry.isFolder) n += 1 + CountFolders(JoinPath(path, entry.name));
  }
  return n;
}

}  // namespace

std::string HtmlProtocolPath(const std::string& xmlProtocolPath) {
  const std::string name = os::ExtractFileName(xmlProtocolPath);
  const std::string folder = xmlProtocolPath.substr(0, xmlProtocolPath.size() - name.size());
  const auto kept = static_cast<std::ptrdiff_t>(text::Length(name)) - 7;
  return folder + text::LeftChars(name, kept) + "log.html";
}

std::optional<ProtocolResult> ReadProtocolResult(const std::string& xmlProtocolPath) {
  xml::Document doc;
  if (!doc.LoadFile(xmlProtocolPath) || doc.Count("//Протокол/Результат/Директория") == 0) return std::nullopt;
  // A result without one of its values is a broken protocol, not a clean one.
  auto text = [&](const char* name) {
    const xml::Node node = doc.SelectSingleNode(std::string("//Протокол/Результат/") + name);
    if (!node) throw xml::Error(std::string("no ") + name);
    return node.Text();
  };
  auto number = [&](const char* name) { return static_cast<long long>(fmt::StrToIntDef(text(name), 0)); };
  ProtocolResult r;
  r.regNum = text("РегНомерЗЮК");
  r.errors = number("Ошибок40") + number("Ошибок30");
  r.warnings = number("Ошибок20") + number("Предупреждений");
  r.checkedFiles = text("ИмяФайла");
  r.folder = text("Директория");
  return r;
}

std::string VerdictText(const ProtocolResult& result) {
  const std::string lower = "ошибок низшей степени и предупреждений: " + std::to_string(result.warnings);
  if (result.errors > 0) {
    return "Найдены ошибки: " + std::to_string(result.errors) + (result.warnings > 0 ? "; " + lower : "");
  }
  if (result.warnings > 0) return "Ошибок нет; " + lower;
  return "Ошибок и предупреждений нет";
}

std::optional<std::vector<std::string>> ResultRecordLines(const std::string& xmlProtocolPath,
                                                          const std::string& checkedFolder) {
  try {
    const std::optional<ProtocolResult> r = ReadProtocolResult(xmlProtocolPath);
    if (!r) return std::nullopt;
    return std::vector<std::string>{"<Протокол>",
                                    Element("ФайлHTML", HtmlProtocolPath(xmlProtocolPath)),
                                    Element("ФайлXML", xmlProtocolPath),
                                    Element("РегНомер", r->regNum),
                                    Element("Ошибок", std::to_string(r->errors)),
                                    Element("Предупреждений", std::to_string(r->warnings)),
                                    Element("ПроверенныеФайлы", r->checkedFiles),
                                    Element("ПутьКИсточнику", r->folder),
                                    "</Протокол>"};
  } catch (...) {
    return FailureRecord(checkedFolder);
  }
}

bool BatchChecker::Stopped() {
  stopped_ = stopped_ || (stopRequested && stopRequested());
  return stopped_;
}

void BatchChecker::Progress() const {
  if (onProgress) onProgress({cntReports, foldersDone_, folders_});
}

void BatchChecker::CheckOneFolder(const std::string& path) {
  for (const FolderEntry& entry : ListFolder(path)) {
    if (!entry.isFile || !MatchesReportMask(entry.name)) continue;
    if (Stopped()) return;
    const std::string file = JoinPath(path, entry.name);
    xml::Document doc;
    if (!doc.LoadFile(file)) continue;
    bool package = false;
    for (const char* root : kPackageRoots) package = package || doc.Count(root) > 0;
    std::string protocol;
    try {
      protocol = library_.CheckFile3(file, "", "ALL", 0);
    } catch (...) {
      protocol.clear();
    }
    if (!protocol.empty()) {
      ++cntReports;
      if (auto lines = ResultRecordLines(protocol, path)) ResList.insert(ResList.end(), lines->begin(), lines->end());
    }
    Progress();
    // The package file makes the library check the whole package.
    if (package) break;
  }
}

void BatchChecker::CheckFolders(const std::string& path) {
  for (const FolderEntry& entry : ListFolder(path)) {
    if (!entry.isFolder) continue;
    if (Stopped()) return;
    const std::string folder = JoinPath(path, entry.name);
    CheckOneFolder(folder);
    CheckFolders(folder);
    ++foldersDone_;
    Progress();
  }
}

std::string BatchChecker::BuildResultsList(const std::string& destination) {
  cntReports = 0;
  stopped_ = false;
  foldersDone_ = 0;
  folders_ = CountFolders(destination);
  Progress();
  ResList.assign(1, kListHead);
  CheckFolders(destination);
  ResList.emplace_back(kListTail);
  std::string utf8;
  for (const std::string& line : ResList) utf8 += line + "\r\n";
  const std::string path = JoinPath(destination, kResultsListName);
  try {
    os::WriteTextFileCp1251(path, utf8, text::Unmappable::CharRef);
  } catch (const std::exception&) {
    return {};
  }
  return path;
}

std::string SourceFolderOf(const ResultRow& row) {
  return row.fileXml.empty() ? row.source : os::ExtractFileDir(row.fileXml);
}

RowColour ColourOf(const ResultRow& row) {
  if (row.errors.value_or(0) > 0) return RowColour::Red;
  if (row.warnings.value_or(0) > 0) return RowColour::Yellow;
  return RowColour::White;
}

bool ReadResultsList(const std::string& path, std::vector<ResultRow>& rows) {
  rows.clear();
  xml::Document doc;
  if (!doc.LoadFile(path)) return false;
  for (const xml::Node& record : doc.SelectNodes("/СписокПротоколов/Протокол")) {
    ResultRow row;
    for (const xml::Node& field : record.Children()) {
      if (field.Kind() != xml::NodeKind::Element) continue;
      const std::string name = field.Name(), value = field.Text();
      if (name == "ФайлHTML") row.fileHtml = value;
      else if (name == "ФайлXML") row.fileXml = value;
      else if (name == "РегНомер") row.regNum = value;
      else if (name == "ПроверенныеФайлы") row.checkedFiles = value;
      else if (name == "ПутьКИсточнику") row.source = value;
      else if (name == "Ошибок" || name == "Предупреждений") {
        std::optional<int> number;
        std::int32_t n;
        if (fmt::TryStrToInt(value, n)) number = n;
        (name == "Ошибок" ? row.errors : row.warnings) = number;
      }
    }
    row.protocol = os::ExtractFileName(row.fileHtml);
    rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace rovlak
