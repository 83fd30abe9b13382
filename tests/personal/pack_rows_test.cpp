// The pack types as reports of their own, through the library's CheckFile3.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/xml/xml.h"
#include "tests/support/appfolder.h"
#include "tests/support/pack_builder.h"

namespace rovlak::test {
namespace {

const std::string kNotChecked = "Проверка содержимого документа данного типа не поддерживается программой";

struct Entry {
  std::string section, level, text;
};

class PackRowsTest : public ::testing::Test {
 protected:
  std::vector<Entry> Check(const std::string& path) {
    const std::string protocolPath = app.CheckFile3(path, reports.Path() + "/", "XML");
    EXPECT_FALSE(protocolPath.empty());
    xml::Document protocol;
    EXPECT_TRUE(protocol.LoadFile(protocolPath)) << protocolPath;
    std::remove(protocolPath.c_str());
    std::vector<Entry> entries;
    for (const xml::Node& n : protocol.SelectNodes("//Протокол/Ошибка"))
      entries.push_back({n.SelectSingleNode("Раздел").Text(), n.SelectSingleNode("Тип").Text(),
                         n.SelectSingleNode("Текст").Text()});
    return entries;
  }

  AppFolder app;
  TempDir reports;
};

struct Row {
  int number;
  std::function<std::string(const std::string& dir, bool fault)> write;
};

// What the protocol says beside the package rules.
std::vector<Entry> OutsidePackage(const std::vector<Entry>& all) {
  std::vector<Entry> out;
  for (const Entry& e : all)
    if (e.section != "ПАКЕТ") out.push_back(e);
  return out;
}

// A lone pack of either SZV-6 type is checked by the package check: clean, it meets the package
// rule alone; a fault is its own finding.
TEST_F(PackRowsTest, LoneSzv6PacksAreCheckedByThePackage) {
  const Row rows[] = {
      {16,
       [](const std::string& dir, bool fault) {
         Szv61PackBuilder b;
         if (fault) b.Remove(std::string(b.kInventory) + "/ТипСведений");
         return b.WriteTo(dir);
       }},
      {17,
       [](const std::string& dir, bool fault) {
         Szv64PackBuilder b;
         if (fault) b.Set(b.Record(2) + "/ОтчетныйПериод/Год", "13");
         return b.WriteTo(dir);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    const auto clean = OutsidePackage(Check(row.write(reports.Path(), false)));
    EXPECT_TRUE(clean.empty()) << clean.front().text;
    const auto faulty = OutsidePackage(Check(row.write(reports.Path(), true)));
    ASSERT_FALSE(faulty.empty());
    EXPECT_EQ(faulty[0].level, "30");
    for (const Entry& e : faulty) EXPECT_NE(e.text, kNotChecked);
  }
}

// A section-6 pack is checked with the calculation that names it; alone it meets the package rules
// only.
TEST_F(PackRowsTest, LoneSection6PackMeetsThePackageRulesOnly) {
  const auto found = Check(Section6PackBuilder().WriteTo(reports.Path()));
  EXPECT_FALSE(found.empty());
  EXPECT_TRUE(OutsidePackage(found).empty()) << OutsidePackage(found).front().text;
}

}  // namespace
}  // namespace rovlak::test
