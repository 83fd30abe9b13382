// Package folders as users have them, checked by the shipped library and program: a FAT stick whose
// file system folds case, and a folder shared with a colleague. One file is one file of the package
// whatever its spelling, and a check removes nothing of anyone's but its own dead call's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/os/held_files.h"
#include "platform/text/text.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/fuse_mount.h"
#include "tests/desktop/spawn.h"
#include "tests/support/appfolder.h"
#include "tests/support/no_atomic_ways.h"
#include "tests/support/pack_builder.h"
#include "tests/support/package_builder.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;
using ::rovlak::testing::AsUser;
using ::rovlak::testing::Ended;

// A file of a package: its name as the reports name it and its bytes.
struct PackageFileBytes {
  std::string name, bytes;
  bool pack;  // named by another file of the package: written in lower case on the stick
};

template <class Builder>
PackageFileBytes FileOf(const Builder& b, bool pack) {
  return {b.FileName(), b.Bytes(), pack};
}

std::string Findings(const Protocol& p) {
  std::string all;
  for (const Protocol::Finding& f : p.findings) all += f.level + "|" + f.file + "|" + f.text + "\n";
  return all;
}

// Packages whose packs stand in lower case on a FAT stick (through fusefat, which finds a file by any
// case of its name and gives each spelling an inode of its own), while their calculation or inventory
// names them in upper case: every file reads as on a disc that tells case apart, checked by its name
// on the stick and by the name the package gives it, by the library and by the program; a clean
// package reads clean. One calculation names its pack in both spellings, which its file-level rule
// reports once: the pack is still one pack, checked once.
TEST(FatStick, PackagesWithTheirPacksInLowerCaseReadAsOnADisc) {
  TempDir dir;
  const std::string image = dir.File("stick.img"), stick = dir.File("stick");
  if (!MakeFatImage(image, 16384)) GTEST_SKIP() << "mkfs.fat is not installed";
  const FuseMount mount({"fusefat", "-o", "rw+", image, stick});
  if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();

  Rsv2014Package of2015(2015), of2014(2014), twice(2015);
  of2015.InitialPacks(2, 3);
  twice.ListPackAgain(0, text::LowerCase(twice.Packs()[0].FileName()));
  Szv61PackBuilder first, second;
  first.Period("2010", "1").PackNumbers(2, 0).Persons(2);
  second.Period("2010", "1").PackNumbers(3, 0).Persons(2).FirstPerson(2);
  InventoryBuilder inventory;
  inventory.Period("2010", "1").List(first).List(second);
  const auto calculation = [](const Rsv2014Package& p) {
    std::vector<PackageFileBytes> files{FileOf(p, false)};
    for (const Section6PackBuilder& pack : p.Packs()) files.push_back(FileOf(pack, true));
    return files;
  };
  const struct {
    const char* what;
    std::vector<PackageFileBytes> files;  // the first is the calculation or the inventory
    bool clean;
  } packages[] = {
      {"a 2015 calculation with two packs", calculation(of2015), true},
      {"a 2014 calculation with its pack", calculation(of2014), true},
      {"a 2010 inventory with two SZV-6-1 packs", {FileOf(inventory, false), FileOf(first, true), FileOf(second, true)},
       true},
      {"a 2015 calculation naming its pack in two spellings", calculation(twice), false},
  };
  AppFolder app;
  int n = 0;
  const auto findings = [&](const std::string& report) {
    const std::string out = dir.File("out" + std::to_string(++n));
    fs::create_directory(out);
    const std::string protocol = app.CheckFile3(report, out + "/", "XML");
    return protocol.empty() ? std::string("no protocol") : Findings(ReadProtocol(text::FromCp1251(ReadFile(protocol))));
  };
  for (const auto& package : packages) {
    SCOPED_TRACE(package.what);
    const std::string onStick = stick + "/p" + std::to_string(++n), onDisc = dir.File("p" + std::to_string(n));
    for (const std::string& folder : {onStick, onDisc}) {
      fs::create_directory(folder);
      for (const PackageFileBytes& f : package.files)
        WriteBytes(folder + "/" + (f.pack ? text::LowerCase(f.name) : f.name), f.bytes);
    }
    for (const PackageFileBytes& f : package.files) {
      const std::string onDisk = f.pack ? text::LowerCase(f.name) : f.name;
      SCOPED_TRACE(onDisk);
      const std::string expected = findings(onDisc + "/" + onDisk);
      if (package.clean) {
        EXPECT_EQ(expected, "");
      }
      EXPECT_EQ(findings(onStick + "/" + onDisk), expected);
      if (f.pack) {
        EXPECT_EQ(findings(onStick + "/" + f.name), expected) << "by the name the package gives it";
      }
    }
    // The program as a user runs it, its protocols off the stick.
    const std::string out = dir.File("program" + std::to_string(n));
    fs::create_directory(out);
    const Ended ended = ::rovlak::testing::Spawn({CHECK_BINARY, onStick + "/" + package.files[0].name, out + "/"},
                                                 {{"LC_ALL", "C"}}, dir.File("program.txt"));
    EXPECT_TRUE(ended.Exited(package.clean ? 0 : 1)) << ended.status << "\n" << ended.output;
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().string().ends_with(".log.xml")) {
        EXPECT_EQ(Findings(ReadProtocol(text::FromCp1251(ReadFile(e.path().string())))),
                  findings(onDisc + "/" + package.files[0].name));
      }
  }
}

constexpr uid_t kUser = 65534, kColleague = 65533;

// The XML and HTML protocols and the exchange protocol in the folder, by name, with their bytes.
std::map<std::string, std::string> ProtocolsIn(const std::string& folder) {
  std::map<std::string, std::string> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".log.xml") || name.ends_with(".log.html") || name.starts_with("ZYK8-"))
      found[name] = ReadFile(e.path().string());
  }
  return found;
}

// A folder a user shares with a colleague, on a file system where protocols are written under hidden
// names first (no unnamed files, as on a FAT stick or without /proc): the colleague plants, beside
// each of the user's protocols, a hidden file of the program's name made for it that holds its bytes
// and more, as a dead check's would. The user's next check there removes neither his protocols nor
// the colleague's files.
TEST(SharedFolder, AColleaguesPlantedHiddenFileTakesNoProtocolAway) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to check as a user beside a colleague";
  TempDir dir;
  fs::permissions(dir.Path(), fs::perms(0755));
  const std::string shared = dir.File("shared"), home = dir.File("home");
  for (const std::string& p : {shared, home}) fs::create_directories(p);
  fs::permissions(shared, fs::perms(0777));
  ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
  const std::string report = shared + "/" + fs::path(::rovlak::testing::kExample).filename().string();
  WriteBytes(report, ::rovlak::testing::Example());
  std::map<std::string, std::string> session = {{"LC_ALL", "C"}, {"HOME", home}};
  for (const std::string& v : EnvironmentWithoutAtomicWays(shared, false)) {
    const std::string name = v.substr(0, v.find('='));
    if (name == "LD_PRELOAD" || name == "ASAN_OPTIONS" || name.starts_with("ROVLAK_NO_"))
      session[name] = v.substr(name.size() + 1);
  }
  const auto check = [&](const char* log) {
    const Ended ended = ::rovlak::testing::Spawn(AsUser(kUser, {CHECK_BINARY, report}), session, dir.File(log));
    EXPECT_TRUE(ended.Exited(0)) << ended.status << "\n" << ended.output;
  };
  check("first.txt");
  const std::map<std::string, std::string> protocols = ProtocolsIn(shared);
  ASSERT_EQ(protocols.size(), 3u);
  std::vector<std::string> planted;
  for (const auto& [name, bytes] : protocols) {
    planted.push_back(shared + "/" + os::HiddenName("", name));
    WriteBytes(planted.back(), bytes + "more of the colleague's");
    ASSERT_EQ(::chown(planted.back().c_str(), kColleague, kColleague), 0);
  }
  check("second.txt");
  std::map<std::string, std::string> after = ProtocolsIn(shared);
  for (const auto& [name, bytes] : protocols) {
    EXPECT_EQ(after[name], bytes) << name << (bytes.empty() ? "" : " was removed or changed");
  }
  EXPECT_EQ(after.size(), 6u);
  for (const std::string& p : planted) EXPECT_TRUE(fs::exists(p)) << p;
}

}  // namespace
}  // namespace rovlak::test
