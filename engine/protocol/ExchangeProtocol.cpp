#include "engine/protocol/ExchangeProtocol.h"

#include <map>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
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
  const std::string value = ini::IniFile(ctx.AppDir + "Check.ini").ReadString("EXCHANGE", key, defaultValue);
  return value.empty() ? defaultValue : value;
}

std::string DateTimeForm(double dt) {
  return fmt::FormatDateTime("yyyy-mm-dd", dt) + "T" + fmt::FormatDateTime("hh:nn:ss", dt);
}

std::string Attr(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + text::ReplaceAll(NameEscape(value), "\"", "&quot;") + "\"";
}

std::string Block(const char* name) { return "<УПП:БлокПроверок" + Attr("Название", name) + ">"; }

// Closes the block just written into every buffer and drops it where it stayed empty.
void CloseBlock(std::map<std::string, std::string>& buffers, const char* name, const char* closing) {
  const std::string empty = Block(name) + "</УПП:БлокПроверок>";
  for (auto& [file, buffer] : buffers) {
    buffer += closing;
    buffer = text::ReplaceAll(buffer, empty, "");
  }
}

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
  const std::vector<std::string> files = SplitCommaText(summary["FNAME"].Str());

  const std::string schemaNs = NamespaceSetting(ctx, "SchemaNamespace", kDefaultSchemaNamespace);
  const std::string protocolNs = NamespaceSetting(ctx, "ProtocolNamespace", kDefaultProtocolNamespace);

  // One buffer per listed file; a record naming another file lands in a buffer never written.
  std::map<std::string, std::string> buffers;
  for (const auto& f : files) buffers[f] = "<УПП:Файл" + Attr("ИмяФайла", f) + "><УПП:Результат>";
  auto append = [&](const std::string& file, const std::string& element) {
    auto it = buffers.find(file);
    if (it != buffers.end()) it->second += element;
  };

  for (auto& [f, b] : buffers) b += Block("Проверки пакета");
  ForEachRecord(registry, "ПАКЕТ", [&](const StoreView& rec) {
    append(rec["CHFILENAME"].Str(), CheckElement(rec) + "</УПП:Проверка>");
  });
  CloseBlock(buffers, "Проверки пакета", "</УПП:БлокПроверок>");

  for (auto& [f, b] : buffers) b += Block("Проверки структуры");
  ForEachRecord(registry, "STRUC", [&](const StoreView& rec) {
    append(rec["CHFILENAME"].Str(),
           CheckElement(rec) + "<УПП:Ошибки><УПП:Ошибка><УПП:Строка>" + NameEscape(rec["STR"].Str()) +
               "</УПП:Строка><УПП:ПутьДоЭлемента>" + NameEscape(rec["XPATH"].Str()) +
               "</УПП:ПутьДоЭлемента></УПП:Ошибка></УПП:Ошибки></УПП:Проверка>");
  });
  CloseBlock(buffers, "Проверки структуры", "</УПП:БлокПроверок>");

  for (auto& [f, b] : buffers) b += Block("Проверка логики");
  ForEachRecord(registry, "KLADR",
                [&](const StoreView& rec) { append(rec["FNAME"].Str(), AddressCheckElement(rec)); });
  for (const char* group : {"РСВР1", "РСВР2", "РСВР3", "РСВР4", "РСВР5", "РСВ2Р1", "РСВ2Р2", "РСВ2Р3", "РВ3Р1",
                            "РВ3Р2", "РВ3Р3", "СЗВ", "АДВ"}) {
    ForEachRecord(registry, group, [&](const StoreView& rec) {
      append(rec["CHFILENAME"].Str(), CheckElement(rec) + "</УПП:Проверка>");
    });
  }
  CloseBlock(buffers, "Проверка логики", "</УПП:БлокПроверок></УПП:Результат></УПП:Файл>");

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
  for (const auto& f : files) line("<УПП:Файл" + Attr("ИмяФайла", f) + "/>");
  line("</УПП:ПроверяемыйДокумент>");
  line("<УПП:ПроверочныйМодуль" + Attr("Наименование", "DRAVIK") + Attr("ДатаВремяНачала", start) +
       Attr("ДатаВремяОкончания", nowText) + "><УПП:ПроверкаФайлов>");
  for (const auto& f : files) line(buffers[f]);
  line("</УПП:ПроверкаФайлов></УПП:ПроверочныйМодуль></СоставПакета></ПротоколПроверки>");
  return out;
}

}  // namespace rovlak
