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
    std::string heading;       // Заголовок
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

// What an exchange-format protocol says: the files it names and every check of every file's result.
struct ExchangeProtocol {
  struct Check {
    std::string file, block, description, code;
  };
  std::vector<std::string> documents;  // the files of the checked document
  std::vector<std::string> results;    // the files with a result, in order
  std::vector<Check> checks;           // in protocol order
  std::string start;                   // ДатаВремяНачала

  std::string Dump() const;
};

// The exchange protocol from its text (UTF-8). Throws when it does not parse.
ExchangeProtocol ReadExchangeProtocol(const std::string& xmlText);

// The exchange protocol a check wrote into `folder` (the one file named "ZYK8-…"), read and removed;
// throws when the folder holds none or several.
ExchangeProtocol TakeExchangeProtocol(const std::string& folder);

// What differs between the findings of the XML protocol and the checks of the exchange protocol,
// "" when each finding stands once in the exchange protocol and nothing else does: under its own
// file, or under `checked` when it names none, in the block of its section (package, structure, or
// logic for the others), with its heading, ":" and its text and its level. Address findings are
// matched by file, block, heading and level.
std::string ExchangeDifference(const Protocol& p, const ExchangeProtocol& e, const std::string& checked);

}  // namespace rovlak::test
