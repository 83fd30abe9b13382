// What the personal-accounting tests share: a check context on the built application folder, the
// pack files they write, and the findings a check filed, read back from the registry.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/ReferenceData.h"
#include "engine/core/ReferenceData.h"
#include "personal/PackChecks.h"
#include "personal/PackFrame.h"
#include "tests/support/appfolder.h"
#include "tests/support/pack_builder.h"
#include "tests/support/refdb.h"
#include "tests/support/refdb.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {

// A pack file as its caller hands it over: parsed at once.
class LoadedPack : public LoadedFile {
 public:
  explicit LoadedPack(std::string path) : LoadedFile(std::move(path)) { Load(); }
  bool Parsed() const { return Loaded(); }
};

struct Finding {
  std::string group, level, caption, heading, file, text;
  int line = 0, column = 0;
};

inline std::ostream& operator<<(std::ostream& os, const Finding& f) {
  return os << "[" << f.group << " " << f.level << " " << f.line << ":" << f.column << " " << f.file << "] "
            << f.heading << " | " << f.text;
}

// Every finding of the call in filing order (by running number); address records, which carry
// none, come first.
inline std::vector<Finding> Findings(CheckContext& ctx) {
  std::vector<std::pair<int, Finding>> all;
  auto reg = ctx.ResultRegistry;
  for (int g = 0; g < reg->Count(); ++g) {
    const std::string group = reg->KeyAt(g).ToString();
    if (group == "SUMMARY") continue;
    auto node = reg->ItemAt(g);
    const int n = node->Items("CNT")->AsInteger();
    for (int i = 1; i <= n; ++i) {
      auto r = node->Items(i);
      Finding f{group,
                r->Items("TYP")->AsString(),
                r->Items("CAPTION")->AsString(),
                r->Items("ZAGOLOVOK")->AsString(),
                r->Items("CHFILENAME")->AsString(),
                r->Items("TXT")->AsString(),
                std::atoi(r->Items("STR")->AsString().c_str()),
                std::atoi(r->Items("GRF")->AsString().c_str())};
      all.emplace_back(std::atoi(r->Items("CODEUPP")->AsString().c_str()), std::move(f));
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Finding> out;
  for (auto& [n, f] : all) out.push_back(std::move(f));
  return out;
}

inline std::string Dump(const std::vector<Finding>& fs) {
  std::string s;
  for (const auto& f : fs) {
    std::ostringstream os;
    os << f;
    s += "  " + os.str() + "\n";
  }
  return s;
}

// The three pack types of the frame: profile, element names and a writer of the builder's pack
// with a change to its tree.
struct PackKind {
  const char* name;
  const PackProfile& profile;
  const char* inventory;
  const char* record;
  void (*check)(CheckContext&, std::string_view, std::string_view, LoadedFile&);
  std::function<std::string(const std::string& dir, std::size_t persons, std::function<void(XmlTree&)> change)> write;
};

template <class Builder>
std::string WritePack(const std::string& dir, std::size_t persons, const std::function<void(XmlTree&)>& change) {
  Builder b;
  b.Persons(persons);
  if (change) b.Change(change);
  return b.WriteTo(dir);
}

inline const std::vector<PackKind>& PackKinds() {
  static const std::vector<PackKind> kinds = {
      {"SZV-6-1", kSzv61Profile, Szv61PackBuilder::kInventory, Szv61PackBuilder::kRecord, CheckSzv61Pack,
       WritePack<Szv61PackBuilder>},
      {"SZV-6-4", kSzv64Profile, Szv64PackBuilder::kInventory, Szv64PackBuilder::kRecord, CheckSzv64Pack,
       WritePack<Szv64PackBuilder>},
      {"section 6", kSection6Profile, Section6PackBuilder::kHeader, Section6PackBuilder::kPerson, CheckSection6Pack,
       WritePack<Section6PackBuilder>},
  };
  return kinds;
}

// A library folder of the test's own with the reference database and the built schemas, its
// reference-data module attached to the context for the life of the object.
class ReferenceApp {
 public:
  explicit ReferenceApp(CheckContext& ctx) : ctx_(ctx) {
    BuildFreshReferenceDb(dir_.File("db"));
    CopyAppPart(dir_.Path(), "schema");
    dm_ = std::make_unique<TfmDM>(dir_.Path());
    ctx.fmDM = dm_.get();
    ctx.AppDir = dir_.Path() + "/";
  }
  ~ReferenceApp() { ctx_.fmDM = nullptr; }
  const std::string& Path() const { return dir_.Path(); }

 private:
  CheckContext& ctx_;
  TempDir dir_;
  std::unique_ptr<TfmDM> dm_;
};

// ПачкаВходящихДокументов of a built tree.
inline XmlElement& Pack(XmlTree& t) { return t.Root().At("ПачкаВходящихДокументов"); }

// A check context whose library folder is the built application folder.
class PackTest : public ::testing::Test {
 protected:
  PackTest() { ctx.AppDir = std::string(ROVLAK_APP_DIR) + "/"; }

  CheckContext ctx;
  TempDir dir;
};

// The same with the reference-data module of a private copy of the reference database, built once
// for the suite.
class PackDbTest : public PackTest {
 protected:
  static void SetUpTestSuite() {
    db_ = new TempDir();
    BuildFreshReferenceDb(db_->File("db"));
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  void SetUp() override {
    dm_ = std::make_unique<TfmDM>(db_->Path());
    ctx.fmDM = dm_.get();
  }

  static inline TempDir* db_ = nullptr;
  std::unique_ptr<TfmDM> dm_;
};

}  // namespace rovlak::test
