// The SZV-4 batch check on temporary folders: which files belong to the batch, how each kind is
// counted, named, validated and checked, and the document rules.
#include <filesystem>
#include <fstream>

#include "platform/text/text.h"
#include "tests/personal/personal_support.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

// Compared whole in DocumentRules, so a change of wording in the check has to be repeated here.
const char* const kNoAddressType = "В блоке АдресЗЛ должен присутствовать непустой элемент <ТипАдреса>";
const char* const kNoAddress = "В документе, скорее всего, должен присутствовать непустой блок/элемент <АдресЗЛ>";

// A test writes files into a folder, runs Check on one of them and reads the outcome from ctx:
// counts and names through Summary, findings through Findings(ctx). Only the report's path is
// handed over. The check finds the other files of the batch in the report's folder itself, so
// whatever lies there can change the result.
class Szv4BatchTest : public PackDbTest {
 protected:
  // A folder of its own for each batch.
  std::string Folder() {
    // The counter goes up first, so the folders are "1", "2" and so on. A test with several cases
    // needs them apart, since files left by one case would otherwise join the next one's batch.
    const std::string f = dir.File(std::to_string(++folders_));
    fs::create_directory(f);
    return f;
  }

  // Checks the batch of the report at path, as the driver hands it over.
  void Check(const std::string& path) {
    // Tests call Check repeatedly on the same ctx. Without a new registry and an empty
    // CheckedFiles, counts and findings of the previous run would mix into this one.
    ctx.ResultRegistry = NewMultiArray();
    ctx.CheckedFiles.clear();
    LoadedPack report(path);
    // A failed ASSERT returns from this helper only. The calling test goes on, with the registry
    // emptied above.
    ASSERT_TRUE(report.Parsed());
    // The report is loaded by its path as written, while the check receives that path in upper
    // case. This is why the tests expect FOLDER and FNAME in upper case.
    CheckSzv4Batch(ctx, text::UpperCase(path), report);
  }
  std::string Summary(const char* key) { return ctx.ResultRegistry->Items("SUMMARY")->Items(key)->AsString(); }

  // Number of folders made so far in the running test, used as the name of the latest one.
  int folders_ = 0;
};

TEST_F(Szv4BatchTest, EveryFileOfTheBatchWhicheverIsTheReport) {
  const std::string folder = Folder();
  const std::vector<std::string> batch = WriteSzv4Batch(folder);
  // Not of the batch: another registration number, another department, a folder.
  Szv4PackBuilder().RegNum("002-001-000002").WriteTo(folder);
  Szv4PackBuilder b;
  b.WriteTo(folder, text::ReplaceAll(b.FileName(), "DPT-000000", "DPT-000001"));
  // The name fits the convention, so only being a folder keeps this entry out of the batch.
  fs::create_directory(folder + "/" + Szv4PackBuilder().PackNumbers(7, 0).FileName());
  std::string names;
  // Joined in the order in which WriteSzv4Batch returns the paths, so the comparison with FNAME
  // pins the order of the names too.
  for (const std::string& p : batch) names += (names.empty() ? "" : ",") + fs::path(p).filename().string();
  for (const std::string& report : batch) {
    Check(report);
    EXPECT_TRUE(Findings(ctx).empty()) << Dump(Findings(ctx));
    EXPECT_EQ(Summary("FNAME"), names);
    EXPECT_EQ(Summary("DOCTYPE"), "АДВ-11(1),СЗВ-4-1(1),СЗВ-4-2(1)");
    // DOCCOUNT stays at 0 even though DOCTYPE counts three files.
    EXPECT_EQ(Summary("DOCCOUNT"), "0");
    EXPECT_EQ(Summary("FOLDER"), text::UpperCase(folder) + "/");
  }
}

TEST_F(Szv4BatchTest, KindsAreCountedAndNamedPerFile) {
  {
    const std::string folder = Folder();
    Adv11StatementBuilder().PackNumbers(1, 0).WriteTo(folder);
    Szv4PackBuilder().PackNumbers(2, 0).WriteTo(folder);
    Szv4PackBuilder b;
    // Only the name on disk is in lower case. The file must still be counted, which makes two
    // SZV-4-1 files together with pack 2.
    b.PackNumbers(3, 0).WriteTo(folder, text::LowerCase(b.FileName()));
    Check(folder + "/" + Szv4PackBuilder().PackNumbers(2, 0).FileName());
    EXPECT_EQ(Summary("DOCTYPE"), "АДВ-11(1),СЗВ-4-1(2)");
    EXPECT_TRUE(Findings(ctx).empty()) << Dump(Findings(ctx));
    EXPECT_NE(Summary("FNAME").find(b.FileName()), std::string::npos) << "a name in lower case, shown in upper case";
  }
  {
    const std::string folder = Folder();
    for (int n = 1; n <= 3; ++n) Szv4PackBuilder().Form(2).PackNumbers(n, 0).WriteTo(folder);
    Check(folder + "/" + Szv4PackBuilder().Form(2).PackNumbers(2, 0).FileName());
    // A form without files is left out of DOCTYPE; it is not listed with a zero.
    EXPECT_EQ(Summary("DOCTYPE"), "СЗВ-4-2(3)");
  }
  {
    // One file with documents of both forms: counted, named and checked for each.
    const std::string folder = Folder();
    Szv4PackBuilder b;
    // One SZV-4-1 document remains and a short SZV-4-2 document is put in behind it. This block
    // asserts the counts and names only, not the findings.
    b.Persons(1).Change([](XmlTree& t) {
      XmlElement& d = Pack(t).InsertAfter("ИС_СЗВ-4-1", "ИС_СЗВ-4-2");
      d.Add("ВидФормы", "СЗВ-4-2");
      d.Add("ТипСведений", "ИСХОДНАЯ");
      d.Add("СтраховойНомер", "112-233-445 95");
      d.Add("ФИО").Add("Фамилия", "ИВАНОВ").Add("Имя", "ИВАН");
    });
    const std::string path = b.WriteTo(folder);
    Check(path);
    EXPECT_EQ(Summary("DOCTYPE"), "СЗВ-4-1(1),СЗВ-4-2(1)");
    // The name is entered once per form found, so a single file with two forms appears twice.
    EXPECT_EQ(Summary("FNAME"), b.FileName() + "," + b.FileName());
  }
}

TEST_F(Szv4BatchTest, AFileFailingItsSchemaIsCountedAndNamedOnly) {
  const std::string folder = Folder();
  const std::vector<std::string> batch = WriteSzv4Batch(folder);
  Szv4PackBuilder broken;
  // The first removal breaks the schema. The second one would bring the missing-address warning of
  // group СЗВ if the document rules ran, so finding nothing but STRUC below shows that they are
  // skipped for this file.
  broken.PackNumbers(4, 0).Remove(broken.Document(1) + "/ТипСведений").Remove(broken.Document(2) + "/АдресЗЛ");
  broken.WriteTo(folder);
  Check(batch[0]);
  // The broken file raises SZV-4-1 from 1 to 2, unlike a file that cannot be parsed, which leaves
  // the counts alone.
  EXPECT_EQ(Summary("DOCTYPE"), "АДВ-11(1),СЗВ-4-1(2),СЗВ-4-2(1)");
  EXPECT_NE(Summary("FNAME").find(broken.FileName()), std::string::npos);
  const auto found = Findings(ctx);
  ASSERT_FALSE(found.empty());
  for (const Finding& f : found) {
    EXPECT_EQ(f.group, "STRUC") << f;
    EXPECT_EQ(f.file, broken.FileName()) << f;
  }
}

TEST_F(Szv4BatchTest, AFileThatDoesNotParseHasItsFindingAndIsNotCounted) {
  const std::string folder = Folder();
  const std::vector<std::string> batch = WriteSzv4Batch(folder);
  const std::string name = Szv4PackBuilder().PackNumbers(4, 0).FileName();
  // Neither element is closed, so the text is not well-formed XML. The temporary stream is
  // destroyed at the end of the statement, so the content is on disk before Check reads the
  // folder.
  std::ofstream(folder + "/" + name) << "<ФайлЗЮК><ИмяФайла>";
  Check(batch[0]);
  EXPECT_EQ(Summary("DOCTYPE"), "АДВ-11(1),СЗВ-4-1(1),СЗВ-4-2(1)");
  const auto found = Findings(ctx);
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].group, "STRUC");
  EXPECT_EQ(found[0].level, "40");
  EXPECT_EQ(found[0].file, name);
  EXPECT_GT(found[0].line, 0);
  // Listed, so that the exchange protocol carries its finding.
  EXPECT_TRUE(Summary("FNAME").ends_with("," + name)) << Summary("FNAME");
}

TEST_F(Szv4BatchTest, DocumentRules) {
  struct Case {
    const char* what;
    std::function<void(Szv4PackBuilder&)> change;
    std::vector<std::tuple<std::string, std::string, int, std::string>> want;  // level, title, column, text
  };
  // The number in the title and the column come from the document's НомерВпачке, which is 3 for
  // the builder's second document. Where that element is removed, the expected number is the
  // document's position counted from 0: the first gives 0 and the second gives 1.
  const std::vector<Case> cases = {
      {"no address", [](auto& b) { b.Remove(b.Document(2) + "/АдресЗЛ"); },
       {{"10", "при проверке документа №3", 3, kNoAddress}}},
      {"no number and no address",
       [](auto& b) { b.Remove(b.Document(1) + "/НомерВпачке").Remove(b.Document(1) + "/АдресЗЛ"); },
       {{"10", "при проверке документа №0", 0, kNoAddress}}},
      {"the second document without number and address",
       [](auto& b) { b.Remove(b.Document(2) + "/НомерВпачке").Remove(b.Document(2) + "/АдресЗЛ"); },
       {{"10", "при проверке документа №1", 1, kNoAddress}}},
      {"SPV-1 without address",
       [](auto& b) { b.Set(b.Document(2) + "/ВидФормы", "СПВ-1").Remove(b.Document(2) + "/АдресЗЛ"); }, {}},
      {"a cancelling document without address", [](auto& b) { b.InfoType("ОТМЕНЯЮЩАЯ").Remove(b.Document(2) + "/АдресЗЛ"); },
       {}},
      {"an address without its type", [](auto& b) { b.Remove(b.Document(2) + "/АдресЗЛ/ТипАдреса"); },
       {{"30", "при проверке документа №3", 3, kNoAddressType}}},
      {"a foreign address is not looked up",
       [](auto& b) {
         b.Set(b.Document(2) + "/АдресЗЛ/ТипАдреса", "ИНОСТРАННЫЙ").Set(b.Document(2) + "/АдресЗЛ/Индекс", "000000");
       },
       {}},
  };
  for (const Case& c : cases) {
    const std::string folder = Folder();
    Szv4PackBuilder b;
    c.change(b);
    Check(b.WriteTo(folder));
    std::vector<std::tuple<std::string, std::string, int, std::string>> got;
    for (const Finding& f : Findings(ctx)) {
      EXPECT_EQ(f.group, "СЗВ") << c.what << ": " << f;
      EXPECT_EQ(f.caption, f.level);
      // The opening word depends on the level and is cut off, so the table holds only the rest of
      // the title. The min keeps substr from throwing when a heading is shorter than that word.
      const std::string head = f.level == "10" ? "Предупреждение " : "Ошибка ";
      got.emplace_back(f.level, f.heading.substr(std::min(f.heading.size(), head.size())), f.column, f.text);
    }
    // Compares number, order and content at once; an empty list in the table means that the case
    // must bring no finding.
    EXPECT_EQ(got, c.want) << c.what;
  }
  // A Russian address is looked up: one that the classifier does not hold is an address record.
  const std::string folder = Folder();
  Szv4PackBuilder b;
  b.Set(b.Document(2) + "/АдресЗЛ/РоссийскийАдрес/Улица/ГеографическоеНазвание", "Несуществующая");
  Check(b.WriteTo(folder));
  // Exactly one record: the first document keeps the builder's own address, which must not add a
  // second.
  EXPECT_EQ(ctx.ResultRegistry->Items("KLADR")->Items("CNT")->AsInteger(), 1);
}

TEST_F(Szv4BatchTest, AReportNamedOffTheConventionIsItsOwnBatch) {
  const std::string folder = Folder();
  WriteSzv4Batch(folder);
  Szv4PackBuilder b;
  // The name inside the document is set to the name on disk, so the two agree.
  b.Set("/ИмяФайла", "szv4.xml");
  Check(b.WriteTo(folder, "szv4.xml"));
  // The folder also holds a complete batch, but a report whose name does not follow the convention
  // brings none of its neighbours along.
  EXPECT_EQ(Summary("FNAME"), "SZV4.XML");
  EXPECT_EQ(Summary("DOCTYPE"), "СЗВ-4-1(1)");
}

}  // namespace
}  // namespace rovlak::test
