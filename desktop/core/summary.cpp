#include "desktop/core/summary.h"

#include "platform/xml/xml.h"
#include "platform/text/text.h"

namespace rovlak {

FileSummary SummariseProtocol(const std::string& protocolText) {
  FileSummary s;
  // An empty or broken text selects nothing, as an empty document would.
  xml::Document doc;
  const bool loaded = doc.LoadXml(protocolText);
  if (loaded && doc.Count("//Протокол/Ошибка") > 0) {
    s.notCheckable = true;
    // A parse error's text ends with a line break; each text is one memo line.
    s.errorText = text::TrimRight(doc.SelectSingleNode("//Протокол/Ошибка/Текст").Text());
    s.errorElement = text::TrimRight(doc.SelectSingleNode("//Протокол/Ошибка/Элемент").Text());
    return s;
  }
  const std::string unknown = "Неизвестно";
  const xml::Node type = loaded ? doc.SelectSingleNode("//Протокол/Результат/Документ[1]/ТипДокумента") : xml::Node();
  const xml::Node count =
      loaded ? doc.SelectSingleNode("//Протокол/Результат/Документ[1]/КоличествоДокументовВпачке") : xml::Node();
  s.docType = type ? text::ReplaceAll(type.Text(), "_", " ") : unknown;
  s.count = count ? count.Text() : unknown;
  return s;
}

}  // namespace rovlak
