/*
 * Turns the XML protocol and the exchange-format protocol of a check into plain structs and
 * compares the two. XML text goes straight to ReadProtocol, while an exchange protocol is fetched
 * from its folder by TakeExchangeProtocol, converted to UTF-8 and handed to ReadExchangeProtocol.
 * ExchangeDifference then pairs the findings of one with the checks of the other and reports what
 * is left unpaired. No state is kept between calls, but taking an exchange protocol deletes its
 * file.
 */
#include "tests/support/protocol_reader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak::test {

int Protocol::Count(const std::string& text) const {
  int n = 0;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; an
  // empty text counts every finding.
  for (const Finding& f : findings) n += f.text.rfind(text, 0) == 0 ? 1 : 0;
  return n;
}

std::string Protocol::Dump() const {
  std::string s = "files: " + fileNames + "\n";
  for (const Finding& f : findings) s += "  " + f.section + " " + f.level + " [" + f.file + "] " + f.text + "\n";
  return s;
}

Protocol ReadProtocol(const std::string& xmlText) {
  xml::Document d;
  if (!d.LoadXml(xmlText)) throw std::runtime_error("protocol does not parse: " + xmlText);
  Protocol p;
  p.fileNames = d.SelectSingleNode("//Результат/ИмяФайла").Text();
  p.folder = d.SelectSingleNode("//Результат/Директория").Text();
  for (const xml::Node& n : d.SelectNodes("//Результат/Документ"))
    p.docs.emplace_back(n.SelectSingleNode("ТипДокумента").Text(), n.SelectSingleNode("КоличествоДокументовВпачке").Text());
  // The values follow the order in which Finding declares its fields. All are strings, so a
  // swapped pair would still compile.
  for (const xml::Node& n : d.SelectNodes("//Протокол/Ошибка"))
    p.findings.push_back({n.SelectSingleNode("Раздел").Text(), n.SelectSingleNode("Тип").Text(),
                          n.SelectSingleNode("Код").Text(), n.SelectSingleNode("Текст").Text(),
                          n.SelectSingleNode("Файл").Text(), n.SelectSingleNode("Строка").Text(),
                          n.SelectSingleNode("Графа").Text(), n.SelectSingleNode("Заголовок").Text()});
  return p;
}

std::string ExchangeProtocol::Dump() const {
  std::string s;
  for (const Check& c : checks) s += "  [" + c.file + "] " + c.block + " " + c.code + " " + c.description + "\n";
  return s;
}

ExchangeProtocol ReadExchangeProtocol(const std::string& xmlText) {
  xml::Document d;
  if (!d.LoadXml(xmlText)) throw std::runtime_error("exchange protocol does not parse: " + xmlText);
  ExchangeProtocol e;
  // An unprefixed name in XPath 1.0 matches only elements without a namespace; local-name() finds
  // them whatever namespace the protocol declares.
  auto named = [](const std::string& name) { return "*[local-name()='" + name + "']"; };
  e.start = d.SelectSingleNode("//" + named("ПроверочныйМодуль")).Attr("ДатаВремяНачала");
  for (const xml::Node& f : d.SelectNodes("//" + named("ПроверяемыйДокумент") + "/" + named("Файл")))
    e.documents.push_back(f.Attr("ИмяФайла"));
  for (const xml::Node& f : d.SelectNodes("//" + named("ПроверкаФайлов") + "/" + named("Файл"))) {
    const std::string file = f.Attr("ИмяФайла");
    // Recorded before its checks are read, so a file whose result holds no check is still listed.
    e.results.push_back(file);
    // A path without a leading "//" stays within this file element, so checks of other files are
    // not picked up.
    for (const xml::Node& block : f.SelectNodes(named("Результат") + "/" + named("БлокПроверок")))
      for (const xml::Node& c : block.SelectNodes(named("Проверка")))
        e.checks.push_back({file, block.Attr("Название"), c.SelectSingleNode(named("ОписаниеПроверки")).Text(),
                            c.SelectSingleNode(named("КодРезультата")).Text()});
  }
  return e;
}

ExchangeProtocol TakeExchangeProtocol(const std::string& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("ZYK8-")) found.push_back(entry.path());
  if (found.size() != 1) throw std::runtime_error(std::to_string(found.size()) + " exchange protocols in " + folder);
  // Binary mode keeps the bytes as written for the conversion from code page 1251.
  std::ifstream in(found[0], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before parsing, so the file is gone even when parsing throws, and the next check in
  // this folder leaves just one to find.
  std::filesystem::remove(found[0]);
  return ReadExchangeProtocol(text::FromCp1251(bytes));
}

namespace {

// The block of the exchange protocol that a section of the XML protocol stands in.
std::string BlockOf(const std::string& section) {
  if (section == "ПАКЕТ") return "Проверки пакета";
  if (section == "СТРУКТУРА") return "Проверки структуры";
  return "Проверка логики";
}

}  // namespace

std::string ExchangeDifference(const Protocol& p, const ExchangeProtocol& e, const std::string& checked) {
  // A copy to cross off from: each match is erased, so two equal findings need two equal checks.
  std::vector<ExchangeProtocol::Check> left = e.checks;
  std::string differences;
  for (const Protocol::Finding& f : p.findings) {
    const std::string file = f.file.empty() ? checked : f.file;
    const std::string block = BlockOf(f.section);
    const bool address = f.section == "КЛАДР";
    // The result code of a check is compared with the finding's level, not with its code field. An
    // address finding needs only the heading and colon at the start of the description, as its
    // text may differ.
    const auto at = std::find_if(left.begin(), left.end(), [&](const ExchangeProtocol::Check& c) {
      return c.file == file && c.block == block && c.code == f.level &&
             (address ? c.description.rfind(f.heading + ":", 0) == 0 : c.description == f.heading + ":" + f.text);
    });
    if (at == left.end())
      differences += "  missing: [" + file + "] " + block + " " + f.level + " " + f.heading + ":" + f.text + "\n";
    else
      left.erase(at);
  }
  for (const ExchangeProtocol::Check& c : left)
    differences += "  extra: [" + c.file + "] " + c.block + " " + c.code + " " + c.description + "\n";
  return differences;
}

}  // namespace rovlak::test
