#include "engine/protocol/XmlProtocol.h"

#include "engine/core/Context.h"
#include "platform/format/format.h"

namespace rovlak {

std::string TextEscape(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    if (c == '<') r += "&lt;";
    else if (c == '>') r += "&gt;";
    else r += c;
  }
  return r;
}

std::string NameEscape(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      default: r += c;
    }
  }
  return r;
}

namespace {

enum class Esc { None, Text, Name };

struct Field {
  const char* element;
  const char* key;
  Esc esc;
};

struct Section {
  const char* name;
  const char* groups[5];
  const Field* fields;
  std::size_t fieldCount;
};

const Field kPackFields[] = {{"Тип", "TYP", Esc::Name},
                             {"Текст", "TXT", Esc::Text},
                             {"Файл", "CHFILENAME", Esc::Name},
                             {"Заголовок", "ZAGOLOVOK", Esc::Text}};
const Field kStrucFields[] = {{"Строка", "STR", Esc::None},       {"Графа", "GRF", Esc::None},
                              {"Тип", "TYP", Esc::Name},          {"Код", "CAPTION", Esc::Text},
                              {"Текст", "TXT", Esc::Text},        {"Элемент", "NODE", Esc::Text},
                              {"Файл", "CHFILENAME", Esc::Name},  {"Заголовок", "ZAGOLOVOK", Esc::Text}};
const Field kCalcFields[] = {{"Строка", "STR", Esc::None},      {"Графа", "GRF", Esc::None},
                             {"Тип", "TYP", Esc::Name},         {"Текст", "TXT", Esc::Text},
                             {"Файл", "CHFILENAME", Esc::Name}, {"Заголовок", "ZAGOLOVOK", Esc::Text}};
const Field kPersonalFields[] = {{"Тип", "TYP", Esc::Name},
                                 {"Текст", "TXT", Esc::Text},
                                 {"Файл", "CHFILENAME", Esc::Name},
                                 {"Заголовок", "ZAGOLOVOK", Esc::Text},
                                 {"НомерВПачке", "GRF", Esc::None}};

#define FIELDS(a) a, std::size(a)
// Sections in printing order; the address records ("KLADR") have a layout of their own and print
// right after the structure section. "ДСВ" prints too, so that its findings are not counted unseen.
const Section kBeforeAddresses[] = {
    {"ПАКЕТ", {"ПАКЕТ"}, FIELDS(kPackFields)},
    {"СТРУКТУРА", {"STRUC"}, FIELDS(kStrucFields)},
};
const Section kAfterAddresses[] = {
    {"РСВ1", {"РСВР1", "РСВР2", "РСВР3", "РСВР4", "РСВР5"}, FIELDS(kCalcFields)},
    {"РСВ2", {"РСВ2Р1", "РСВ2Р2", "РСВ2Р3"}, FIELDS(kCalcFields)},
    {"РВ3", {"РВ3Р1", "РВ3Р2", "РВ3Р3"}, FIELDS(kCalcFields)},
    {"СЗВ", {"СЗВ"}, FIELDS(kPersonalFields)},
    {"АДВ", {"АДВ"}, FIELDS(kPackFields)},
    {"ДСВ", {"ДСВ"}, FIELDS(kPersonalFields)},
};
#undef FIELDS

class Lines {
 public:
  void Add(std::string_view s) {
    text_ += s;
    text_ += "\r\n";
  }
  void Element(std::string_view name, std::string_view value) {
    text_ += '<';
    text_ += name;
    text_ += '>';
    text_ += value;
    text_ += "</";
    text_ += name;
    text_ += ">\r\n";
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string Escaped(const std::string& value, Esc esc) {
  switch (esc) {
    case Esc::Text: return TextEscape(value);
    case Esc::Name: return NameEscape(value);
    case Esc::None: break;
  }
  return NameEscape(value);  // numbers: escaping changes nothing, and keeps the protocol well-formed
}

void PrintSection(Lines& out, const CheckContext& ctx, const Section& s) {
  for (const char* group : s.groups) {
    if (!group) break;
    const MultiArrayPtr node = ctx.ResultRegistry->Lookup(group);
    if (!node) continue;
    const std::int32_t count = node->Items("CNT")->AsInteger();
    for (std::int32_t i = 1; i <= count; ++i) {
      const MultiArrayPtr rec = node->Items(i);
      out.Add(std::string("<Ошибка><Раздел>") + s.name + "</Раздел>");
      for (std::size_t f = 0; f < s.fieldCount; ++f)
        out.Element(s.fields[f].element, Escaped(rec->Items(s.fields[f].key)->AsString(), s.fields[f].esc));
      out.Add("</Ошибка>");
    }
  }
}

void PrintAddresses(Lines& out, const CheckContext& ctx) {
  const MultiArrayPtr node = ctx.ResultRegistry->Lookup("KLADR");
  if (!node) return;
  const std::int32_t count = node->Items("CNT")->AsInteger();
  for (std::int32_t i = 1; i <= count; ++i) {
    const MultiArrayPtr rec = node->Items(i);
    out.Add("<Ошибка><Раздел>КЛАДР</Раздел>");
    // The address block's own XML, well-formed by construction, goes in as elements.
    out.Element("Элемент", rec->Items("NODE")->AsString());
    for (int level = 1; level <= 8; ++level) {
      const std::string key = level == 8 ? "IDX" : "LVL" + std::to_string(level);
      const std::string message = rec->Items(key)->AsString();
      if (message.empty()) continue;
      out.Add("<ОшибкаКЛАДР><Уровень>" + std::to_string(level) + "</Уровень>");
      out.Add("<Текст>" + TextEscape(message) + "</Текст></ОшибкаКЛАДР>");
    }
    out.Element("Тип", NameEscape(rec->Items("TYP")->AsString()));
    out.Element("Файл", NameEscape(rec->Items("FNAME")->AsString()));
    out.Element("Заголовок", TextEscape(rec->Items("ZAGOLOVOK")->AsString()));
    out.Element("НомерВПачке", NameEscape(rec->Items("GRF")->AsString()));
    out.Add("</Ошибка>");
  }
}

}  // namespace

std::string WriteXmlProtocol(const CheckContext& ctx, std::string_view Mode) {
  if (Mode != "XML") return {};
  const MultiArrayPtr summary = ctx.ResultRegistry->Items("SUMMARY");
  Lines out;
  out.Add(R"(<?xml version="1.0" encoding="windows-1251"?>)");
  out.Add(
      "<Протокол><МодульПроверки><Наименование>Dravik</Наименование><Версия>1.1.21</Версия>"
      "<ДатаВерсии>06.07.2015</ДатаВерсии></МодульПроверки>");
  out.Add("<Результат><ИмяФайла>" + NameEscape(summary->Items("FNAME")->AsString()) + "</ИмяФайла>");
  out.Element("Директория", NameEscape(summary->Items("FOLDER")->AsString()));
  const MultiArrayPtr docs = summary->Items("DOC");
  const std::int32_t docCount = docs->Items("CNT")->AsInteger();
  for (std::int32_t i = 1; i <= docCount; ++i) {
    const MultiArrayPtr doc = docs->Items(i);
    out.Add("<Документ><ТипДокумента>" + NameEscape(doc->Items("DOCTYPE")->AsString()) + "</ТипДокумента>");
    out.Add("<КоличествоДокументовВпачке>" + NameEscape(doc->Items("DOCCOUNT")->AsString()) +
            "</КоличествоДокументовВпачке></Документ>");
  }
  const MultiArrayPtr& sums = ctx.PaymentSums;
  if (sums && sums->Items("DOCCOUNT")->AsInteger() > 0) {
    const long double earnings =
        static_cast<long double>(sums->Items("sumZarp")->AsFloat()) + sums->Items("sumZarp")->Items("ООИ")->AsFloat();
    const long double contributions = static_cast<long double>(sums->Items("sumVznos")->AsFloat()) +
                                      sums->Items("sumVznos")->Items("ООИ")->AsFloat();
    out.Element("СуммаЗаработка", fmt::FloatToStr(earnings));
    out.Element("СуммаВзносыЗЮК", fmt::FloatToStr(contributions));
  }
  out.Element("РегНомерЗЮК", NameEscape(summary->Items("REGNUM")->AsString()));
  out.Element("НаименованиеСтрахователя", NameEscape(summary->Items("NAME")->AsString()));
  const double now = fmt::Now();
  out.Element("Дата", fmt::DateToStr(now) + " " + fmt::TimeToStr(now));
  out.Element("Ошибок40", std::to_string(summary->Items("40")->Items("CNT")->AsInteger()));
  out.Element("Ошибок30", std::to_string(summary->Items("30")->Items("CNT")->AsInteger()));
  out.Element("Ошибок20", std::to_string(summary->Items("20")->Items("CNT")->AsInteger()));
  out.Element("Предупреждений", std::to_string(summary->Items("10")->Items("CNT")->AsInteger()));
  out.Add("</Результат>");
  for (const Section& s : kBeforeAddresses) PrintSection(out, ctx, s);
  PrintAddresses(out, ctx);
  for (const Section& s : kAfterAddresses) PrintSection(out, ctx, s);
  out.Add("</Протокол>");
  return out.Take();
}

}  // namespace rovlak
