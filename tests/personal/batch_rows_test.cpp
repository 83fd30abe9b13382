// SPV-2 registers and SZV-4 batches as reports of their own, through the library's CheckFile3.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/xml/xml.h"
#include "tests/support/appfolder.h"
#include "tests/support/pack_builder.h"

namespace rovlak::test {
namespace {

class BatchRowsTest : public ::testing::Test {
 protected:
  // The protocol of a check with the findings' texts.
  xml::Document Check(const std::string& path) {
    // The library returns the path of the protocol it wrote, and an empty path would mean there is
    // none to load.
    const std::string protocolPath = app.CheckFile3(path, out.Path() + "/", "XML");
    EXPECT_FALSE(protocolPath.empty());
    xml::Document protocol;
    EXPECT_TRUE(protocol.LoadFile(protocolPath)) << protocolPath;
    // The document is already loaded, so the file can go. This keeps protocols from piling up in
    // the folder where a later check writes.
    std::remove(protocolPath.c_str());
    return protocol;
  }
  static std::string Texts(const xml::Document& protocol) {
    std::string s;
    // Each finding ends with a line break, so an empty string means no findings, and comparing
    // with one full line also proves there is no second.
    for (const xml::Node& n : protocol.SelectNodes("//Протокол/Ошибка")) s += n.SelectSingleNode("Текст").Text() + "\n";
    return s;
  }

  AppFolder app;
  TempDir reports, out;
};

TEST_F(BatchRowsTest, ACleanSpv2RegisterGivesNoFinding) {
  const xml::Document p = Check(Spv2RegisterBuilder().WriteTo(reports.Path()));
  EXPECT_EQ(Texts(p), "");
  Spv2RegisterBuilder faulty;
  faulty.Remove(faulty.Document(2) + "/ДатаЗаполнения");
  // The faulty register goes into the other folder, apart from the clean one.
  EXPECT_EQ(Texts(Check(faulty.WriteTo(out.Path()))), "Неправильно заполнен элемент \"ДатаЗаполнения\"\n");
}

TEST_F(BatchRowsTest, ACleanSzv4BatchGivesNoFindingAndNamesItsFiles) {
  const std::vector<std::string> batch = WriteSzv4Batch(reports.Path());
  // One file of the batch is handed over, yet the protocol must name them all, in the order they
  // were written, joined by commas without spaces.
  const xml::Document p = Check(batch[1]);
  EXPECT_EQ(Texts(p), "");
  std::string names;
  for (const std::string& path : batch) names += (names.empty() ? "" : ",") + path.substr(path.rfind('/') + 1);
  EXPECT_EQ(p.SelectSingleNode("//Протокол/Результат/ИмяФайла").Text(), names);
}

}  // namespace
}  // namespace rovlak::test
