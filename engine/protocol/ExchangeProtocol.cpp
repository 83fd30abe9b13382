#include "engine/protocol/ExchangeProtocol.h"

#include <map>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/Registry.h"
#include "engine/protocol/StoreView.h"
#include "engine/protocol/XmlProtocol.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/os/os.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

// The fund's namespace URIs are settings; these defaults are ours.
constexpr const char* kDefaultSchemaNamespace = "urn:zyk:exchange:af1";
constexpr const char* kDefaultProtocolNamespace = "urn:zyk:exchange:upp";

// An empty URI cannot be bound to a prefix, so an empty setting counts as absent.
std::string NamespaceSetting(const CheckContext& ctx, std::string_view key, const char* defaultValue) {
  const std::string value = Settings(ctx).ReadString("EXCHANGE", key, defaultValue);
  return value.empty() ? defaultValue : value;
}

std::string DateTimeForm(double dt) {
  return fmt::FormatDateTime("yyyy-mm-dd", dt) + "T" + fmt::FormatDateTime("hh:nn:ss", dt);
}

// A reader takes a blank for a raw tab, line feed or carriage return inside a value: these stand
// as character references, so that a file name reads back whole.
std::string Attr(std::string_view name, std::string_view value) {
  std::string escaped;
  for (const char c : NameEscape(value)) {
    switch (c) {
      case '"': escaped += "&quot;"; break;
      case '\t': escaped += "&#9;"; break;
      case '\n': escaped += "&#10;"; break;
      case '\r': escaped += "&#13;"; break;
      default: escaped += c;
    }
  }
  return " " + std::string(name) + "=\"" + escaped + "\"";
}

std::string Block(const char* name) { return "<УПП:БлокПроверок" + Attr("Название", name) + ">"; }

// Up to and including the result code; the caller closes the element.
std::string CheckElement(const StoreView& rec) {
  return "<УПП:Проверка" + Attr("ID", rec["CODEUPP"].Str()) + "><УПП:ОписаниеПроверки>" +
         TextEscape(rec["ZAGOLOVOK"].Str()) + ":" + TextEscape(rec["TXT"].Str()) +
         "</УПП:ОписаниеПроверки><УПП:КодРезультата>" + NameEscape(rec["TYP"].Str()) + "</УПП:КодРезультата>";
}

// Address records are written by the address check with nothing escaped, so their texts take the
// full escape.
std::string AddressCheckElement(const StoreView& rec) {
  std::string description = NameEscape(rec["ZAGOLOVOK"].Str()) + ":";
  for (int level = 1; level <= 7; ++level) {
    const std::string message = rec["LVL" + std::to_string(level)].Str();
    if (!message.empty()) description += NameEscape(message) + ". ";
  }
  description += NameEscape(rec["IDX"].Str());
  return "<УПП:Проверка" + Attr("ID", rec["CODEUPP"].Str()) + "><УПП:ОписаниеПроверки>" + description +
         "</УПП:ОписаниеПроверки><УПП:КодРезультата>" + NameEscape(rec["TYP"].Str()) +
         "</УПП:КодРезультата></УПП:Проверка>";
}

template <class Fn>
void ForEachRecord(const StoreView& registry, const char* group, Fn&& fn) {
  const StoreView node = registry[group];
  const std::int32_t count = node["CNT"].Int();
  for (std::int32_t i = 1; i <= count; ++i) fn(node[i]);
}

constexpr const char* kLogicGroups[] = {"РСВР1",  "РСВР2",  "РСВР3", "РСВР4", "РСВР5", "РСВ2Р1", "РСВ2Р2",
                                        "РСВ2Р3", "РВ3Р1",  "РВ3Р2", "РВ3Р3", "СЗВ",   "АДВ",    "ДСВ"};

// The file a record names: the address records keep it under FNAME.
std::string RecordFile(const StoreView& rec, bool address) { return rec[address ? "FNAME" : "CHFILENAME"].Str(); }

// One result entry per file. The intake reads nothing else, so every finding of the call must
// land in one: a finding without a file name belongs to the report the call checked, and a file
// that the call's list does not hold (a corrective pack, a name in another letter case) gets an
// entry of its own after the listed ones.
class FileEntries {
 public:
  FileEntries(std::vector<std::string> listed, std::string checked)
      : names_(std::move(listed)), listed_(names_.size()), checked_(std::move(checked)) {
    for (const auto& f : names_) buffers_.try_emplace(f, Opening(f));
  }

  // The entry of a record's file, made when the file has none yet.
  std::string& For(const std::string& file) {
    const std::string& name = file.empty() ? checked_ : file;
    if (auto it = found_.find(name); it != found_.end()) return *it->second;
    std::string* entry = nullptr;
    if (auto it = buffers_.find(name); it != buffers_.end()) entry = &it->second;
    const std::string upper = text::UpperCase(name);
    for (std::size_t i = 0; !entry && i < listed_; ++i)
      if (text::UpperCase(names_[i]) == upper) entry = &buffers_[names_[i]];
    if (!entry) {
      names_.push_back(name);
      entry = &buffers_.try_emplace(name, Opening(name)).first->second;
    }
    return *found_.emplace(name, entry).first->second;
  }

  // Every entry: the listed files in the order they ran, then the others as their findings came.
  const std::vector<std::string>& Names() const { return names_; }
  std::string& operator[](const std::string& name) { return buffers_[name]; }

  // Closes the block just written into every entry and drops it where it stayed empty.
  void CloseBlock(const char* name, const char* closing) {
    const std::string empty = Block(name) + "</УПП:БлокПроверок>";
    for (auto& [file, buffer] : buffers_) {
      buffer += closing;
      buffer = text::ReplaceAll(buffer, empty, "");
    }
  }
  void OpenBlock(const char* name) {
    for (auto& [file, buffer] : buffers_) buffer += Block(name);
  }

 private:
  static std::string Opening(const std::string& file) {
    return "<УПП:Файл" + Attr("ИмяФайла", file) + "><УПП:Результат>";
  }

  std::vector<std::string> names_;
  std::size_t listed_;
  std::string checked_;
  std::map<std::string, std::string> buffers_;
  std::map<std::string, std::string*> found_;  // every name met, to its entry
};

}  // namespace

std::string WriteExchangeProtocol(CheckContext& ctx, std::string_view Mode) {
  if (Mode != "XML") return {};
  const double now = fmt::Now();
  const std::string nowText = DateTimeForm(now);
  const StoreView registry(ctx.ResultRegistry);
  const StoreView summary = registry["SUMMARY"];
  const std::string start = DateTimeForm(summary["STARTTIME"].DateTime());
  const std::string id = os::NewGuidBare();
  ctx.ResultRegistry->Items("SUMMARY")->Items("GUID")->SetAsString(id);

  const std::string schemaNs = NamespaceSetting(ctx, "SchemaNamespace", kDefaultSchemaNamespace);
  const std::string protocolNs = NamespaceSetting(ctx, "ProtocolNamespace", kDefaultProtocolNamespace);

  FileEntries entries(CheckedFileNames(ctx), summary["IN_FNAME"].Str());
  // Every entry is made before the first block opens, so that each holds all three blocks.
  ForEachRecord(registry, "ПАКЕТ", [&](const StoreView& rec) { entries.For(RecordFile(rec, false)); });
  ForEachRecord(registry, "STRUC", [&](const StoreView& rec) { entries.For(RecordFile(rec, false)); });
  ForEachRecord(registry, "KLADR", [&](const StoreView& rec) { entries.For(RecordFile(rec, true)); });
  for (const char* group : kLogicGroups)
    ForEachRecord(registry, group, [&](const StoreView& rec) { entries.For(RecordFile(rec, false)); });

  entries.OpenBlock("Проверки пакета");
  ForEachRecord(registry, "ПАКЕТ", [&](const StoreView& rec) {
    entries.For(RecordFile(rec, false)) += CheckElement(rec) + "</УПП:Проверка>";
  });
  entries.CloseBlock("Проверки пакета", "</УПП:БлокПроверок>");

  entries.OpenBlock("Проверки структуры");
  ForEachRecord(registry, "STRUC", [&](const StoreView& rec) {
    entries.For(RecordFile(rec, false)) +=
        CheckElement(rec) + "<УПП:Ошибки><УПП:Ошибка><УПП:Строка>" + NameEscape(rec["STR"].Str()) +
        "</УПП:Строка><УПП:ПутьДоЭлемента>" + NameEscape(rec["XPATH"].Str()) +
        "</УПП:ПутьДоЭлемента></УПП:Ошибка></УПП:Ошибки></УПП:Проверка>";
  });
  entries.CloseBlock("Проверки структуры", "</УПП:БлокПроверок>");

  entries.OpenBlock("Проверка логики");
  ForEachRecord(registry, "KLADR",
                [&](const StoreView& rec) { entries.For(RecordFile(rec, true)) += AddressCheckElement(rec); });
  for (const char* group : kLogicGroups) {
    ForEachRecord(registry, group, [&](const StoreView& rec) {
      entries.For(RecordFile(rec, false)) += CheckElement(rec) + "</УПП:Проверка>";
    });
  }
  entries.CloseBlock("Проверка логики", "</УПП:БлокПроверок></УПП:Результат></УПП:Файл>");

  std::string out;
  auto line = [&](const std::string& s) {
    out += s;
    out += "\r\n";
  };
  line(R"(<?xml version="1.0" encoding="windows-1251"?>)");
  line("<ПротоколПроверки" + Attr("ВерсияАФ", "1.0") + Attr("GUID", id) + " " + Attr("xmlns", schemaNs) +
       Attr("xmlns:УПП", protocolNs) + Attr("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance") +
       Attr("xsi:schemaLocation", schemaNs + " АФ1_УПП.xsd") + "><ЗаголовокПакета" + Attr("ДатаВремя", nowText) +
       Attr("ИсточникДанных", "ЗЮК") + ">");
  const StoreView rsv = StoreView(ctx.PackageFacts)["РСВ"];
  const std::string regnum = rsv["РЕГНОМЕР"].Str();
  if (!regnum.empty()) {
    line("<Страхователь><НаименованиеКраткое>" + NameEscape(summary["NAME"].Str()) +
         "</НаименованиеКраткое><РегистрационныйНомер>" + NameEscape(regnum) +
         "</РегистрационныйНомер></Страхователь><ОтчетныйГод>" + NameEscape(rsv["ГОД"].Str()) +
         "</ОтчетныйГод><ОтчетныйПериод>" + NameEscape(rsv["КВАРТАЛ"].Str()) +
         "</ОтчетныйПериод><НомерКорректировки>000</НомерКорректировки><КоличествоЗЛ>" +
         NameEscape(rsv["КоличествоЗЛ"].Str()) + "</КоличествоЗЛ>");
  }
  line("</ЗаголовокПакета><СоставПакета> <УПП:ПроверяемыйДокумент" + Attr("КодФормы", "") + ">");
  for (const auto& f : entries.Names()) line("<УПП:Файл" + Attr("ИмяФайла", f) + "/>");
  line("</УПП:ПроверяемыйДокумент>");
  line("<УПП:ПроверочныйМодуль" + Attr("Наименование", "DRAVIK") + Attr("ДатаВремяНачала", start) +
       Attr("ДатаВремяОкончания", nowText) + "><УПП:ПроверкаФайлов>");
  for (const auto& f : entries.Names()) line(entries[f]);
  line("</УПП:ПроверкаФайлов></УПП:ПроверочныйМодуль></СоставПакета></ПротоколПроверки>");
  return out;
}

}  // namespace rovlak
