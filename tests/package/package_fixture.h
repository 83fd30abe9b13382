// Package folders for the package-check tests: report files named by the fund's convention, in
// windows-1251 with CR LF, each holding the roots its kind is classified by.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tempdir.h"

namespace rovlak::test {

inline const std::string kRegnum = "002-001-000001";

// "ZYK-700-Y-<year>-ORG-<regnum>-DCK-<main>-DPT-<department>-DCK-<sub>.XML"
std::string PackageFileName(int year, int mainPack, int subPack = 0, const std::string& department = "000000",
                            const std::string& regnum = kRegnum);

// The content of ПачкаВходящихДокументов for each kind of file.
namespace pack {
extern const char* const kCalc2010;
extern const char* const kCalc2012;
extern const char* const kCalc2013;
extern const char* const kCalc2014;
extern const char* const kCalc2015;
std::string Calculation(const char* root);
std::string Szv61(const std::string& formKind = "СЗВ-6-1");  // "СПВ-1" makes an SPV-1 pack
std::string Szv63(const std::string& dataType = "ИСХОДНАЯ");  // "КОРРЕКТИРУЮЩАЯ": a corrective pack
std::string Szv64();
std::string Inventory();
std::string Section6();
std::string Dsv3();  // a register with its inventory
}  // namespace pack

// A report file: the envelope with ИмяФайла = name around the pack content.
std::string ReportFile(const std::string& name, const std::string& packContent);

// What an XML protocol says: its summary and its findings.
struct Protocol {
  struct Finding {
    std::string section, level, code, text, file;
  };
  std::string fileNames, folder;
  std::vector<std::pair<std::string, std::string>> docs;  // type, count
  std::vector<Finding> findings;

  // Findings whose text begins with `text`.
  int Count(const std::string& text) const;
  std::string Dump() const;
};
Protocol ReadProtocol(const std::string& xmlText);

// A folder of package files; removed with the object.
class PackageFolder {
 public:
  PackageFolder() : folder_(tmp_.Path() + "/") {}
  // A folder below the temporary one, so that a test picks the case of its real path.
  explicit PackageFolder(const std::string& subFolder);

  const std::string& Folder() const { return folder_; }
  // Writes the report file under `fileName` (name on disk) with ИмяФайла `name`; returns its path.
  std::string Add(const std::string& name, const std::string& packContent, const std::string& fileName = "");
  std::string Write(const std::string& fileName, const std::string& bytes);
  static void WriteFile(const std::string& path, const std::string& bytes);

 private:
  TempDir tmp_;
  std::string folder_;
};

}  // namespace rovlak::test
