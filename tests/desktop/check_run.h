// What the tests of the real program share: the example report and the protocols a check leaves.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "tests/support/tempdir.h"

namespace rovlak::testing {

inline const std::string kExample =
    ROVLAK_SOURCE_DIR "/examples/ZYK-700-Y-2015-ORG-077-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";

// The example report with one piece of its windows-1251 text replaced.
inline std::string Example(const std::string& from = {}, const std::string& to = {}) {
  const std::string bytes = test::ReadFile(kExample);
  return from.empty() ? bytes : text::ReplaceAll(bytes, text::ToCp1251(from), text::ToCp1251(to));
}

// A report large enough that its check is still running when the signal comes: the persons of the
// example, or of `example`.
inline std::string LargeReport(int persons, const std::string& example = Example()) {
  const std::string& bytes = example;
  const std::string open = text::ToCp1251("<АНКЕТА_ЗЛ>"), close = text::ToCp1251("</АНКЕТА_ЗЛ>");
  const std::size_t first = bytes.find(open), end = bytes.find(close, first) + close.size();
  std::string person = bytes.substr(first, end - first) + "\r\n";
  std::string out = bytes.substr(0, first);
  out.reserve(bytes.size() + person.size() * static_cast<std::size_t>(persons));
  for (int i = 0; i < persons; ++i) out += person;
  return out + bytes.substr(first);
}

// Names in the folder, sorted, each reduced to its kind of protocol.
inline std::vector<std::string> Protocols(const std::string& folder) {
  std::vector<std::string> kinds;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".log.xml")) kinds.push_back("xml");
    else if (name.ends_with(".log.html")) kinds.push_back("html");
    else if (name.starts_with("ZYK8-УПП-")) kinds.push_back("exchange");
  }
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}

}  // namespace rovlak::testing
