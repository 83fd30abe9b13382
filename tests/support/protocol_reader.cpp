#include "tests/support/protocol_reader.h"

#include <stdexcept>

#include "platform/xml/xml.h"

namespace rovlak::test {

int Protocol::Count(const std::string& text) const {
  int n = 0;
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
  for (const xml::Node& n : d.SelectNodes("//Протокол/Ошибка"))
    p.findings.push_back({n.SelectSingleNode("Раздел").Text(), n.SelectSingleNode("Тип").Text(),
                          n.SelectSingleNode("Код").Text(), n.SelectSingleNode("Текст").Text(),
                          n.SelectSingleNode("Файл").Text(), n.SelectSingleNode("Строка").Text(),
                          n.SelectSingleNode("Графа").Text()});
  return p;
}

}  // namespace rovlak::test
