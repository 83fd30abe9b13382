// The package file set: the mask from the report's name, the folder's files that match it, and the
// look-up of a file name written inside a report.
#include "engine/files/PackageFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/LoadedFile.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "tests/support/package_builder.h"
#include "tests/support/package_folder.h"

namespace rovlak::test {
namespace {

// Masks are written with "#" for "?" here, where "??-" would read as a trigraph.
std::string Mask(std::string s) {
  for (char& c : s)
    if (c == '#') c = '?';
  return s;
}

TEST(PackageFilesTest, MaskFromTheReportName) {
  struct Case {
    const char* what;
    std::string name, mask;
  } const cases[] = {
      {"conventional name", "ZYK-700-Y-2013-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML",
       Mask("ZYK-700-Y-####-ORG-002-001-000001-DCK-#####-DPT-000000-DCK-#####.XML")},
      {"no DPT: the department part is the name's first 11 characters",
       "ZYK-700-Y-2013-ORG-002-001-000001-DCK-00001-XYZ-000000-DCK-00000.XML",
       Mask("ZYK-700-Y-####-ORG-002-001-000001-DCK-#####-ZYK-700-Y-2DCK-#####.XML")},
      {"shorter than 65 characters: no tail", "ZYK-700-Y-2013-ORG-002-001-000001-DCK-00001-DPT-000000.XML",
       Mask("ZYK-700-Y-####-ORG-002-001-000001-DCK-#####-DPT-000000.DCK-#####")},
      {"positions count characters", "ЖЖЖ-700-Y-2013-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML",
       Mask("ZYK-700-Y-####-ORG-002-001-000001-DCK-#####-DPT-000000-DCK-#####.XML")},
  };
  for (const Case& c : cases) EXPECT_EQ(PackageMask(c.name), c.mask) << c.what;
}

// A conventional file name of the payer's package.
std::string PackageFileName(int year, int mainPack, int subPack = 0, const std::string& department = "000000") {
  return Dsv3RegisterBuilder().Period(std::to_string(year), "4").PackNumbers(mainPack, subPack).Department(department).FileName();
}

std::vector<std::string> Names(const std::vector<PackageFile>& files) {
  std::vector<std::string> names;
  for (const PackageFile& f : files) names.push_back(f.name);
  return names;
}

TEST(PackageFilesTest, FilesOfThePackage) {
  PackageFolder folder;
  const std::string report = PackageFileName(2013, 1);
  const std::string otherYear = PackageFileName(2012, 7, 3);
  const std::string lowerCase = text::LowerCase(PackageFileName(2013, 4));
  for (const std::string& name : {report, otherYear, lowerCase, PackageFileName(2013, 2, 0, "000001"),
                                  std::string("ОТЧЕТ.XML")})
    folder.Write(name, "x");
  std::filesystem::create_directory(folder.Folder() + PackageFileName(2013, 3));

  const std::vector<PackageFile> files = ListPackageFiles(NamedFile(folder.Folder() + report));
  // Another department, a sub-folder and a name off the convention are not of the package.
  EXPECT_EQ(Names(files), (std::vector<std::string>{otherYear, report, lowerCase}));
  EXPECT_EQ(files[2].realPath, folder.Folder() + lowerCase);
  EXPECT_EQ(files[2].upperName, PackageFileName(2013, 4));
}

TEST(PackageFilesTest, TheReportIsInItsPackageWhenTheMaskMissesIt) {
  PackageFolder folder;
  const std::string star = "ZYK-700-Y-2013-ORG-002-001-00000*-DCK-00001-DPT-000000-DCK-00000.XML";
  for (const std::string& name : {PackageFileName(2013, 1), PackageFileName(2013, 2), star, std::string("ОТЧЕТ.XML"),
                                  std::string("Я.XML")})
    folder.Write(name, "x");
  // "*" matches only itself, so the package of this name is the report alone.
  EXPECT_EQ(Names(ListPackageFiles(NamedFile(folder.Folder() + star))), std::vector<std::string>{star});
  EXPECT_EQ(Names(ListPackageFiles(NamedFile(folder.Folder() + "ОТЧЕТ.XML"))), std::vector<std::string>{"ОТЧЕТ.XML"});
}

TEST(PackageFilesTest, NamesFromReportsAreBareNamesOfTheFolder) {
  PackageFolder folder;
  for (const char* name : {"ZYK-A.XML", "zyk-b.xml", "DUP.XML", "Dup.xml"}) folder.Write(name, "x");
  std::filesystem::create_directory(folder.Folder() + "SUB");
  folder.Write("SUB/ZYK-C.XML", "x");

  struct Case {
    const char* name;
    const char* found;  // nullptr: refused or missing
  } const cases[] = {
      {"ZYK-A.XML", "ZYK-A.XML"}, {"zyk-a.xml", "ZYK-A.XML"}, {"ZYK-B.XML", "zyk-b.xml"},
      {"Dup.xml", "Dup.xml"},     {"dup.XML", "DUP.XML"},     {"SUB", nullptr},
      {"SUB/ZYK-C.XML", nullptr}, {"SUB\\ZYK-C.XML", nullptr}, {"../ZYK-A.XML", nullptr},
      {".", nullptr},             {"..", nullptr},           {"", nullptr},
      {"ZYK-D.XML", nullptr},
  };
  for (const Case& c : cases) {
    const auto f = FindNamedFile(NamedFile(folder.Folder() + "ZYK-A.XML"), c.name);
    if (!c.found) {
      EXPECT_FALSE(f) << c.name;
      continue;
    }
    ASSERT_TRUE(f) << c.name;
    EXPECT_EQ(f->realPath, folder.Folder() + c.found) << c.name;
  }
}

// A name of the folder counts when it leads, links followed, to a regular file inside the folder,
// or to anything else that is no folder (a FIFO, a device, wherever it is), or is a link out of the
// folder to a file: those are listed as files that cannot be read, each with its reason, and are
// never opened, both in the listing and when a report names them. A link to a folder is no file.
TEST(PackageFilesTest, WhatANameOfTheFolderLeadsTo) {
  PackageFolder folder;
  TempDir elsewhere;
  const std::string outsideFile = elsewhere.File("pack.xml");
  WriteBytes(outsideFile, "x");
  const std::string report = PackageFileName(2013, 1);
  folder.Write(report, "x");
  folder.Write("real.xml", "x");
  const std::string fifo = PackageFileName(2013, 2), zero = PackageFileName(2013, 3), out = PackageFileName(2013, 4),
                    in = PackageFileName(2013, 5), outDir = PackageFileName(2013, 6),
                    gone = PackageFileName(2013, 7);
  ASSERT_EQ(::mkfifo((folder.Folder() + fifo).c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", folder.Folder() + zero);
  std::filesystem::create_symlink(outsideFile, folder.Folder() + out);
  std::filesystem::create_symlink("real.xml", folder.Folder() + in);
  std::filesystem::create_directory_symlink(elsewhere.Path(), folder.Folder() + outDir);
  std::filesystem::create_symlink(elsewhere.File("gone.xml"), folder.Folder() + gone);

  const std::vector<PackageFile> files = ListPackageFiles(NamedFile(folder.Folder() + report));
  ASSERT_EQ(Names(files), (std::vector<std::string>{report, fifo, zero, out, in, gone}));
  const std::vector<int> why = {0, os::kNotRegularFile, os::kNotRegularFile, os::kOutsideFolder, 0, os::kOutsideFolder};
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    EXPECT_EQ(files[i].unreadable, why[i]);
    // By its name in another case, as a report names it.
    const std::optional<PackageFile> named = FindNamedFile(files.front(), text::LowerCase(files[i].name));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->realPath, folder.Folder() + files[i].name);
    EXPECT_EQ(named->unreadable, why[i]);
  }
  EXPECT_FALSE(FindNamedFile(files.front(), outDir));
}

// A file of the folder that another process keeps swapping while it is listed and read, between a
// file of the folder and a link out of it, or between a regular file and a FIFO: it is read from
// inside the folder, once, or not at all, and a file that is not read always says why: the link out
// or the FIFO, never a failure of the look itself. Both by openat2 and by the walk of the systems
// without it.
TEST(PackageFilesTest, AFileSwappedWhileItIsReadIsNeverReadOutOfTheFolder) {
  PackageFolder folder;
  TempDir elsewhere;
  const std::string secret = elsewhere.File("secret.xml");
  WriteBytes(secret, "<a>OUTSIDE<b></a>");
  const std::string report = folder.Write(PackageFileName(2013, 1), "<a/>");
  const std::string name = PackageFileName(2013, 2), path = folder.Folder() + name, spare = folder.Folder() + ".spare";
  enum Swap { Link, Fifo };
  for (const bool openat2 : {true, false})
  for (const Swap swap : {Link, Fifo}) {
    SCOPED_TRACE(openat2 ? "openat2" : "the walk");
    SCOPED_TRACE(swap == Link ? "link" : "FIFO");
    os::UseOpenat2ForTesting(openat2);
    // What the round before left there goes.
    std::filesystem::remove(spare);
    std::filesystem::remove(path);
    WriteBytes(path, "<a>INSIDE<b></a>");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      for (int n = 0; !stop; ++n) {
        if (n % 2 == 0) WriteBytes(spare, "<a>INSIDE<b></a>");
        else if (swap == Link) std::filesystem::create_symlink(secret, spare);
        else ::mkfifo(spare.c_str(), 0600);
        std::filesystem::rename(spare, path);
      }
    });
    int read = 0, unreadable = 0;
    for (int n = 0; n < 2000 && !::testing::Test::HasFailure(); ++n) {
      for (const PackageFile& f : ListPackageFiles(NamedFile(report))) {
        if (f.name != name) continue;
        LoadedFile file(f);
        EXPECT_FALSE(file.Load());  // neither parses
        const xml::ParseErrorRecord& e = file.ParseError();
        EXPECT_FALSE(e.reason.empty());
        EXPECT_EQ(e.srcText.find("OUTSIDE"), std::string::npos) << e.srcText;
        if (file.Unreadable()) {
          ++unreadable;
          const std::string why = swap == Link ? "Файл не может быть прочитан: ссылка ведет за пределы папки отчета."
                                               : "Файл не может быть прочитан: это не обычный файл (устройство, канал или сокет).";
          EXPECT_TRUE(e.reason.starts_with(why)) << e.reason;
        } else {
          ++read;
          EXPECT_EQ(e.srcText, "<a>INSIDE<b></a>");
        }
      }
    }
    stop = true;
    swapper.join();
    EXPECT_GT(read, 0);
    // How often the swap fell between the listing and the read.
    std::printf("read %d, unreadable %d\n", read, unreadable);
  }
  os::UseOpenat2ForTesting(true);
}

TEST(PackageFilesTest, NameListsIgnoreCase) {
  const std::vector<std::string> names{"ZYK-A.XML", "Пачка.xml"};
  EXPECT_TRUE(NameListHolds(names, "zyk-a.xml"));
  EXPECT_TRUE(NameListHolds(names, "ПАЧКА.XML"));
  EXPECT_FALSE(NameListHolds(names, "ZYK-B.XML"));
}

}  // namespace
}  // namespace rovlak::test
