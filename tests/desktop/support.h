// Shared helpers of the program's tests: a temporary folder per test, a stand-in for the checking
// library and small report files.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/core/library.h"
#include "desktop/core/packet_sort.h"
#include "platform/db/db.h"
#include "platform/text/text.h"
#include "tests/support/tempdir.h"

namespace rovlak::testing {

namespace fs = std::filesystem;

// The shared temporary folder with paths in it spelled dir / "a/b".
class TempDir {
 public:
  std::string operator/(const std::string& rel) const { return dir_.File(rel); }
  const std::string& str() const { return dir_.Path(); }

 private:
  test::TempDir dir_;
};

using test::ReadFile;
using test::WriteBytes;

// A report file in windows-1251: the pack element holds `body`.
inline void WriteReport(const std::string& path, const std::string& body) {
  WriteBytes(path, text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК><ПачкаВходящихДокументов>" +
                                  body + "</ПачкаВходящихДокументов></ФайлЗЮК>\r\n"));
}

// A file name that fits the report mask; n tells files apart.
inline std::string ReportName(int n) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", n);
  return std::string("ZYK-700-Y-0000-ORG-087-001-000001-DCK-") + digits + "-DPT-000000-DCK-00000.XML";
}

// Records every call; answers as the test says.
class FakeLibrary final : public CheckLibrary {
 public:
  struct Call {
    std::string fileName, folder, mode;
    int flag;
  };
  std::string summary;  // what CheckFile2 returns, unless check2 is set
  std::function<std::string(const std::string& file)> check2;
  std::function<std::string(const std::string& file)> check3 = [](const std::string&) { return std::string(); };
  // Of a CheckFile3 that wrote no protocol because its name was refused: the verdict, unless empty.
  std::function<std::string(const std::string& file)> verdict3;
  std::vector<Call> calls2, calls3;
  std::string verdict;
  // Where a package goes, unless the placer of this process is to place it.
  std::function<Placement(const PackageToPlace&)> place;

  std::string CheckFile2(const std::string& fileName, const std::string& mode, int summaryOnly) override {
    calls2.push_back({fileName, "", mode, summaryOnly});
    return check2 ? check2(fileName) : summary;
  }
  std::string CheckFile3(const std::string& fileName, const std::string& folder, const std::string& mode,
                         int cutFlag) override {
    calls3.push_back({fileName, folder, mode, cutFlag});
    verdict = verdict3 ? verdict3(fileName) : std::string();
    return check3(fileName);
  }
  std::string TakeVerdict() override { return std::exchange(verdict, std::string()); }
  std::string GetVers() override { return "1.1.21"; }
  std::string GetVersdat() override { return "06.07.2015"; }
  // The calendar as the library reads it, in this process; the folder's Check.ini is taken unjudged.
  CalendarRead ReadCalendar(const std::string& folder) override {
    return ReadCalendarOf(*ReadSettings(folder).settings, folder, {});
  }
  ImportOutcome ImportCalendar(const std::string& folder, const std::string& path) override {
    return ImportCalendarOf(*ReadSettings(folder).settings, folder, {}, path);
  }
  JudgedSettings ReadSettings(const std::string& folder) override {
    return {"", ini::IniFile::ReadOnce(folder + "/Check.ini")};
  }
  SortRead ReadSortValues(const std::string& file, const std::function<bool()>& stop) override {
    return ReadSortValuesHere(file, stop);
  }
  Placement PlacePackage(const PackageToPlace& package, const std::function<bool()>& stop) override {
    return place ? place(package) : CheckLibrary::PlacePackage(package, stop);
  }
};

}  // namespace rovlak::testing
