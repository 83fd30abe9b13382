// What an XML protocol of the library says: its summary and its findings, for tests to compare.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace rovlak::test {

struct Protocol {
  struct Finding {
    std::string section, level, code, text, file;
    std::string line, column;  // Строка and Графа
  };
  std::string fileNames, folder;                          // ИмяФайла and Директория of the result
  std::vector<std::pair<std::string, std::string>> docs;  // document type, count
  std::vector<Finding> findings;                          // in protocol order

  // Findings whose text begins with `text`.
  int Count(const std::string& text) const;
  std::string Dump() const;
};

// The protocol from its text (UTF-8; the declared encoding is ignored). Throws when it does not parse.
Protocol ReadProtocol(const std::string& xmlText);

}  // namespace rovlak::test
