#include "engine/protocol/ExchangeProtocol.h"

#include <map>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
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

std::string CheckElement(const MultiArrayPtr& rec) {
  return "<УПП:Проверка" + Attr("ID", rec->Items("CODEUPP")->AsString()) + "><УПП:ОписаниеПроверки>" +
         TextEscape(rec->Items("ZAGOLOVOK")->AsString()) + ":" + TextEscape(rec->Items("TXT")->AsString()) +
         "</УПП:ОписаниеПроверки><УПП:КодРезультата>" + NameEscape(rec->Items("TYP")->AsString()) +
         "</УПП:КодРезультата>";
}

template <class Fn>
void ForEachRecord(const CheckContext& ctx, const char* group, Fn&& fn) {
  const MultiArrayPtr node = ctx.ResultRegistry->Lookup(group);
  if (!node) return;
  const std::int32_t count = node->Items("CNT")->AsInteger();
  for (std::int32_t i = 1; i <= count; ++i) fn(node->Items(i));
}

}  // namespace

std::string WriteExchangeProtocol(CheckContext& ctx, std::string_view Mode) {
  if (Mode != "XML") return {};
  const double now = fmt::Now();
  const std::string nowText = DateTimeForm(now);
  const MultiArrayPtr summary = ctx.ResultRegistry->Items("SUMMARY");
  const std::string start = DateTimeForm(summary->Items("STARTTIME")->AsDateTime());
  const std::string id = os::NewGuidBare();
  summary->Items("GUID")->SetAsString(id);
  const std::vector<std::string> files = SplitCommaText(summary->Items("FNAME")->AsString());

  ini::IniFile settings(ctx.AppDir + "Check.ini");
  const std::string schemaNs = settings.ReadString("EXCHANGE", "SchemaNamespace", kDefaultSchemaNamespace);
  const std::string protocolNs = settings.ReadString("EXCHANGE", "ProtocolNamespace", kDefaultProtocolNamespace);

  // One buffer per listed file; a record naming another file lands in a buffer never written.
  std::map<std::string, std::string> buffers;
  for (const auto& f : files) buffers[f] = "<УПП:Файл" + Attr("ИмяФайла", f) + "><УПП:Результат>";
  auto append = [&](const std::string& file, const std::string& element) {
    auto it = buffers.find(file);
    if (it != buffers.end()) it->second += element;
  };

  for (auto& [f, b] : buffers) b += Block("Проверки пакета");
  ForEachRecord(ctx, "ПАКЕТ", [&](const MultiArrayPtr& rec) {
    append(rec->Items("CHFILENAME")->AsString(), CheckElement(rec) + "</УПП:Проверка>");
  });
  CloseBlock(buffers, "Проверки пакета", "</УПП:БлокПроверок>");

  for (auto& [f, b] : buffers) b += Block("Проверки структуры");
  ForEachRecord(ctx, "STRUC", [&](const MultiArrayPtr& rec) {
    append(rec->Items("CHFILENAME")->AsString(),
           CheckElement(rec) + "<УПП:Ошибки><УПП:Ошибка><УПП:Строка>" + NameEscape(rec->Items("STR")->AsString()) +
               "</УПП:Строка><УПП:ПутьДоЭлемента>" + NameEscape(rec->Items("XPATH")->AsString()) +
               "</УПП:ПутьДоЭлемента></УПП:Ошибка></УПП:Ошибки></УПП:Проверка>");
  });
  CloseBlock(buffers, "Проверки структуры", "</УПП:БлокПроверок>");

  for (auto& [f, b] : buffers) b += Block("Проверка логики");
  ForEachRecord(ctx, "KLADR", [&](const MultiArrayPtr& rec) {
    std::string description = TextEscape(rec->Items("ZAGOLOVOK")->AsString()) + ":";
    for (int level = 1; level <= 7; ++level) {
      const std::string message = rec->Items("LVL" + std::to_string(level))->AsString();
      if (!message.empty()) description += TextEscape(message) + ". ";
    }
    description += TextEscape(rec->Items("IDX")->AsString());
    append(rec->Items("FNAME")->AsString(),
           "<УПП:Проверка" + Attr("ID", rec->Items("CODEUPP")->AsString()) + "><УПП:ОписаниеПроверки>" + description +
               "</УПП:ОписаниеПроверки><УПП:КодРезультата>" + NameEscape(rec->Items("TYP")->AsString()) +
               "</УПП:КодРезультата></УПП:Проверка>");
  });
  for (const char* group : {"РСВР1", "РСВР2", "РСВР3", "РСВР4", "РСВР5", "РСВ2Р1", "РСВ2Р2", "РСВ2Р3", "РВ3Р1",
                            "РВ3Р2", "РВ3Р3", "СЗВ", "АДВ"}) {
    ForEachRecord(ctx, group, [&](const MultiArrayPtr& rec) {
      append(rec->Items("CHFILENAME")->AsString(), CheckElement(rec) + "</УПП:Проверка>");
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
  const MultiArrayPtr rsv = ctx.PackageFacts ? ctx.PackageFacts->Lookup("РСВ") : MultiArrayPtr();
  const std::string regnum = rsv ? rsv->Items("РЕГНОМЕР")->AsString() : std::string();
  if (!regnum.empty()) {
    line("<Страхователь><НаименованиеКраткое>" + NameEscape(summary->Items("NAME")->AsString()) +
         "</НаименованиеКраткое><РегистрационныйНомер>" + NameEscape(regnum) +
         "</РегистрационныйНомер></Страхователь><ОтчетныйГод>" + NameEscape(rsv->Items("ГОД")->AsString()) +
         "</ОтчетныйГод><ОтчетныйПериод>" + NameEscape(rsv->Items("КВАРТАЛ")->AsString()) +
         "</ОтчетныйПериод><НомерКорректировки>000</НомерКорректировки><КоличествоЗЛ>" +
         NameEscape(rsv->Items("КоличествоЗЛ")->AsString()) + "</КоличествоЗЛ>");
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
