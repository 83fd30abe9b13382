// The three pack types as reports of their own, through the library's CheckFile3: each passes its
// shipped schema and says that its content was not checked; a schema fault is reported.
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

TEST_F(PackRowsTest, EachPackRowPassesItsSchemaAndSaysItsContentWasNotChecked) {
  const Row rows[] = {
      {11,
       [](const std::string& dir, bool fault) {
         Section6PackBuilder b;
         if (fault) b.Remove(b.Person(1) + "/ОтчетныйПериод");
         return b.WriteTo(dir);
       }},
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
    const auto clean = Check(row.write(reports.Path(), false));
    ASSERT_EQ(clean.size(), 1u) << clean.front().text;
    EXPECT_EQ(clean[0].text, kNotChecked);
    EXPECT_EQ(clean[0].level, "40");

    const auto faulty = Check(row.write(reports.Path(), true));
    ASSERT_EQ(faulty.size(), 2u);
    EXPECT_EQ(faulty[0].level, "30");
    EXPECT_EQ(faulty[1].text, kNotChecked);
  }
}

}  // namespace
}  // namespace rovlak::test
