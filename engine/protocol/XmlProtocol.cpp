/*
 * Turns the stores left by a check call into one XML text and writes nothing back to them. The
 * header and totals come from SUMMARY and PaymentSums, then each finding in the registry becomes
 * an "Ошибка" element. Ordinary groups are driven by constant tables that pair an element name
 * with a record key and an escape, so a new field or section is a table row. Address records have
 * a printer of their own. Everything is appended to one Lines buffer in final order, and the two
 * escapes also serve the exchange protocol.
 */
#include "engine/protocol/XmlProtocol.h"

#include "engine/core/Context.h"
#include "engine/core/Version.h"
#include "engine/protocol/StoreView.h"
#include "platform/format/format.h"

namespace rovlak {

namespace {

bool IsXmlChar(char32_t cp) {
  // The gap after 0xD7FF leaves out the surrogates, which are not characters on their own; below
  // 0x20 just tab, line feed and carriage return pass.
  return (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF) ||
         cp == '\t' || cp == '\n' || cp == '\r';
}

// Walks the text one UTF-8 sequence at a time. A sequence is copied whole once it is proved valid;
// for example D0 B9 gives 0x10 << 6 | 0x39 = 0x439 and passes unchanged.
std::string Escape(std::string_view s, bool amp) {
  std::string r;
  r.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // Plain char may be signed, and a byte from 0x80 up would then be negative and pass the ASCII
    // test below.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '&' && amp) r += "&amp;";
      else if (c == '<') r += "&lt;";
      else if (c == '>') r += "&gt;";
      else r += IsXmlChar(c) ? static_cast<char>(c) : '?';
      ++i;
      continue;
    }
    // The length stays 0 for a byte that cannot start a sequence, such as a stray continuation
    // byte; it then becomes "?".
    std::size_t len = 0;
    // "least" is the smallest code point that needs this length. It rejects overlong forms: C0 AF
    // decodes to 0x2F, below 0x80, so it becomes "?" and not a slash.
    char32_t cp = 0, least = 0;
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, least = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, least = 0x10000;
    std::size_t k = 1;
    while (k < len && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      ++k;
    }
    if (len != 0 && k == len && cp >= least && IsXmlChar(cp)) r.append(s.substr(i, len));
    else r += '?';  // one "?" for a broken or cut-off sequence
    // Skips just the bytes accepted as part of the sequence, so the byte that broke it is read
    // afresh: E2 82 41 gives "?A". As k starts at 1, the loop moves on even after a bad lead byte.
    i += k;
  }
  return r;
}

}  // namespace

std::string TextEscape(std::string_view s) { return Escape(s, false); }
std::string NameEscape(std::string_view s) { return Escape(s, true); }

namespace {

// Text: a finding field stored with "&" already escaped. Name: anything stored as it came.
enum class Esc { Text, Name };

struct Field {
  const char* element;
  const char* key;
  Esc esc;
};

struct Section {
  const char* name;
  // Unused slots are null and end the walk early; a section that fills all five ends at the array
  // bound instead.
  const char* groups[5];
  const Field* fields;
  std::size_t fieldCount;
};

const Field kPackFields[] = {{"Тип", "TYP", Esc::Name},
                             {"Текст", "TXT", Esc::Text},
                             {"Файл", "CHFILENAME", Esc::Name},
                             {"Заголовок", "ZAGOLOVOK", Esc::Text}};
const Field kStrucFields[] = {{"Строка", "STR", Esc::Name},       {"Графа", "GRF", Esc::Name},
                              {"Тип", "TYP", Esc::Name},          {"Код", "CAPTION", Esc::Text},
                              {"Текст", "TXT", Esc::Text},        {"Элемент", "NODE", Esc::Text},
                              {"Файл", "CHFILENAME", Esc::Name},  {"Заголовок", "ZAGOLOVOK", Esc::Text}};
const Field kCalcFields[] = {{"Строка", "STR", Esc::Name},      {"Графа", "GRF", Esc::Name},
                             {"Тип", "TYP", Esc::Name},         {"Текст", "TXT", Esc::Text},
                             {"Файл", "CHFILENAME", Esc::Name}, {"Заголовок", "ZAGOLOVOK", Esc::Text}};
// GRF is printed here as the number in the pack, while the calculation and structure tables print
// the same key as "Графа".
const Field kPersonalFields[] = {{"Тип", "TYP", Esc::Name},
                                 {"Текст", "TXT", Esc::Text},
                                 {"Файл", "CHFILENAME", Esc::Name},
                                 {"Заголовок", "ZAGOLOVOK", Esc::Text},
                                 {"НомерВПачке", "GRF", Esc::Name}};

// std::size accepts an array but not a pointer, so the count follows the table when rows are
// added.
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
  // Writes the value as given, so the caller must escape it first.
  void Element(std::string_view name, std::string_view value) {
    text_ += '<';
    text_ += name;
    text_ += '>';
    text_ += value;
    text_ += "</";
    text_ += name;
    text_ += ">\r\n";
  }
  // Moves the text out, so call it last.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string Escaped(const std::string& value, Esc esc) {
  return esc == Esc::Text ? TextEscape(value) : NameEscape(value);
}

// Records are numbered from 1 to CNT. A missing group reads as CNT 0 and prints nothing, while a
// missing field still prints as an empty element.
void PrintSection(Lines& out, const StoreView& registry, const Section& s) {
  for (const char* group : s.groups) {
    if (!group) break;
    const StoreView node = registry[group];
    const std::int32_t count = node["CNT"].Int();
    for (std::int32_t i = 1; i <= count; ++i) {
      const StoreView rec = node[i];
      out.Add(std::string("<Ошибка><Раздел>") + s.name + "</Раздел>");
      for (std::size_t f = 0; f < s.fieldCount; ++f)
        out.Element(s.fields[f].element, Escaped(rec[s.fields[f].key].Str(), s.fields[f].esc));
      out.Add("</Ошибка>");
    }
  }
}

// Address records are written by the address check itself, with nothing escaped: all their texts
// take the full escape, and the address block's own XML goes in as elements.
void PrintAddresses(Lines& out, const StoreView& registry) {
  const StoreView node = registry["KLADR"];
  const std::int32_t count = node["CNT"].Int();
  for (std::int32_t i = 1; i <= count; ++i) {
    const StoreView rec = node[i];
    out.Add("<Ошибка><Раздел>КЛАДР</Раздел>");
    out.Element("Элемент", rec["NODE"].Str());
    for (int level = 1; level <= 8; ++level) {
      // Levels 1 to 7 come from LVL1 to LVL7 and level 8 from IDX. Empty ones are skipped without
      // renumbering: with just LVL3 and IDX filled, the levels printed are 3 and 8.
      const std::string message = rec[level == 8 ? std::string("IDX") : "LVL" + std::to_string(level)].Str();
      if (message.empty()) continue;
      out.Add("<ОшибкаКЛАДР><Уровень>" + std::to_string(level) + "</Уровень>");
      out.Add("<Текст>" + NameEscape(message) + "</Текст></ОшибкаКЛАДР>");
    }
    out.Element("Тип", NameEscape(rec["TYP"].Str()));
    out.Element("Файл", NameEscape(rec["FNAME"].Str()));
    out.Element("Заголовок", NameEscape(rec["ZAGOLOVOK"].Str()));
    out.Element("НомерВПачке", NameEscape(rec["GRF"].Str()));
    out.Add("</Ошибка>");
  }
}

}  // namespace

std::string WriteXmlProtocol(const CheckContext& ctx, std::string_view Mode) {
  if (Mode != "XML") return {};
  const StoreView registry(ctx.ResultRegistry);
  const StoreView summary = registry["SUMMARY"];
  Lines out;
  // The string built here is still UTF-8; it must be converted to windows-1251 before its bytes
  // are written, or they will not match this declaration.
  out.Add(R"(<?xml version="1.0" encoding="windows-1251"?>)");
  out.Add(
      std::string("<Протокол><МодульПроверки><Наименование>Dravik</Наименование><Версия>") + kLibraryVersion +
      "</Версия><ДатаВерсии>" + kLibraryVersionDate + "</ДатаВерсии></МодульПроверки>");
  out.Add("<Результат><ИмяФайла>" + NameEscape(summary["FNAME"].Str()) + "</ИмяФайла>");
  out.Element("Директория", NameEscape(summary["FOLDER"].Str()));
  const StoreView docs = summary["DOC"];
  const std::int32_t docCount = docs["CNT"].Int();
  for (std::int32_t i = 1; i <= docCount; ++i) {
    out.Add("<Документ><ТипДокумента>" + NameEscape(docs[i]["DOCTYPE"].Str()) + "</ТипДокумента>");
    out.Add("<КоличествоДокументовВпачке>" + NameEscape(docs[i]["DOCCOUNT"].Str()) +
            "</КоличествоДокументовВпачке></Документ>");
  }
  const StoreView sums(ctx.PaymentSums);
  // Without counted documents both sum elements are left out rather than printed as zero.
  if (sums["DOCCOUNT"].Int() > 0) {
    // A node can hold a value and children at once: 100 on sumZarp itself and 25 on its "ООИ"
    // child give 125.
    const fmt::Amount earnings = sums["sumZarp"].Figure() + sums["sumZarp"]["ООИ"].Figure();
    const fmt::Amount contributions = sums["sumVznos"].Figure() + sums["sumVznos"]["ООИ"].Figure();
    out.Element("СуммаЗаработка", fmt::FloatToStr(earnings));
    out.Element("СуммаВзносыЗЮК", fmt::FloatToStr(contributions));
  }
  out.Element("РегНомерЗЮК", NameEscape(summary["REGNUM"].Str()));
  out.Element("НаименованиеСтрахователя", NameEscape(summary["NAME"].Str()));
  // Read once, so that the date and time cannot fall on different sides of midnight.
  const double now = fmt::Now();
  out.Element("Дата", fmt::DateToStr(now) + " " + fmt::TimeToStr(now));
  // These totals are the counters kept in SUMMARY by level, not a count of the records printed
  // below.
  out.Element("Ошибок40", std::to_string(summary["40"]["CNT"].Int()));
  out.Element("Ошибок30", std::to_string(summary["30"]["CNT"].Int()));
  out.Element("Ошибок20", std::to_string(summary["20"]["CNT"].Int()));
  out.Element("Предупреждений", std::to_string(summary["10"]["CNT"].Int()));
  out.Add("</Результат>");
  for (const Section& s : kBeforeAddresses) PrintSection(out, registry, s);
  PrintAddresses(out, registry);
  for (const Section& s : kAfterAddresses) PrintSection(out, registry, s);
  out.Add("</Протокол>");
  return out.Take();
}

}  // namespace rovlak
