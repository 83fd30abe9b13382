// The files that decide a verdict, judged as each call of a host reads them: what changed since the
// last call is walked again, and a file no call reads decides no call.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/text/text.h"
#include "tests/support/appfolder.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

const std::string kExample = "ZYK-700-Y-2015-ORG-077-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";

// An access ACL (version 2, little-endian): the owner rw, user `writer` rw, the owning group r, the
// mask rw, others r. With the mask rw the mode shows 0664 whoever `writer` is.
std::string AclWith(std::uint32_t writer) {
  std::string acl;
  auto put = [&acl](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const auto& [tag, perm, id] : {std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>{0x01, 6, 0xffffffff},
                                      {0x02, 6, writer},
                                      {0x04, 4, 0xffffffff},
                                      {0x10, 6, 0xffffffff},
                                      {0x20, 4, 0xffffffff}}) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return acl;
}

bool SetAcl(const std::string& path, std::uint32_t writer) {
  const std::string acl = AclWith(writer);
  return ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
}

class VerdictFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    report = reports.File(kExample);
    fs::copy_file(std::string(ROVLAK_SOURCE_DIR) + "/examples/" + kExample, report);
  }

  // "checked", or "refused: " and what the call said on standard error.
  std::string Check(const std::string& path, const std::string& mode = "XML") {
    ::testing::internal::CaptureStderr();
    const std::string protocol = app.CheckFile2(path, mode, 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    return protocol.empty() ? "refused: " + said : "checked";
  }

  AppFolder app;
  TempDir reports;
  std::string report;
};

// Between two calls of one host, each way a file the call reads can come to be written by someone
// beyond the circle: the next call is refused naming the file, and once it is mended the call after
// checks. The files stood unchanged for longer than their time stamps can tell apart before the
// first call, so what that call read of them was kept; an ACL whose writer alone changes, its mode
// unchanged, is seen by its change time.
TEST_F(VerdictFilesTest, AFileThatChangedSinceTheLastCallIsWalkedAgain) {
  const std::string schema = app.Path("schema"), stylesheet = app.Path("ProtocolTemplate/Rovlak.xsl");
  const std::string types = schema + "/common-types.xsd", common = schema + "/common.xsd";
  const bool acls = SetAcl(types, 0);
  TempDir open;
  fs::permissions(open.Path(), fs::perms::all);
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  ASSERT_EQ(Check(report), "checked");
  ASSERT_EQ(Check(report, "HTML"), "checked");

  struct Case {
    std::string what;
    std::function<void()> spoil, mend;
    std::string said;
    std::string mode = "XML";
  };
  std::vector<Case> cases = {
      {"the mode of the schema",
       [&] { fs::permissions(schema + "/ADV_1.xsd", fs::perms::others_write, fs::perm_options::add); },
       [&] { fs::permissions(schema + "/ADV_1.xsd", fs::perms::others_write, fs::perm_options::remove); },
       "файл " + schema + "/ADV_1.xsd открыт для записи не только владельцу"},
      {"the mode of schema/",
       [&] { fs::permissions(schema, fs::perms::others_write, fs::perm_options::add); },
       [&] { fs::permissions(schema, fs::perms::others_write, fs::perm_options::remove); },
       "папка " + schema + " открыта для записи не только владельцу"},
      {"an include become a link into a folder others may write",
       [&] {
         fs::rename(common, open.File("common.xsd"));
         fs::create_symlink(open.File("common.xsd"), common);
       },
       [&] {
         fs::remove(common);
         fs::rename(open.File("common.xsd"), common);
       },
       "путь по ссылке " + common + ": папка " + open.Path() + " на пути к ней открыта для записи не только владельцу"},
      {"the stylesheet's mode",
       [&] { fs::permissions(stylesheet, fs::perms::others_write, fs::perm_options::add); },
       [&] { fs::permissions(stylesheet, fs::perms::others_write, fs::perm_options::remove); },
       "файл " + stylesheet + " открыт для записи не только владельцу", "HTML"},
  };
  if (acls)
    cases.insert(cases.begin(), {"the writer an include's ACL names", [&] { ASSERT_TRUE(SetAcl(types, 4321)); },
                                 [&] { ASSERT_TRUE(SetAcl(types, 0)); },
                                 "файл " + types + " открыт для записи пользователю 4321 по списку доступа (ACL)"});
  if (::geteuid() == 0)
    cases.push_back({"the owner of an include",
                     [&] { ASSERT_EQ(::chown((schema + "/applications-common.xsd").c_str(), 4321, 4321), 0); },
                     [&] { ASSERT_EQ(::chown((schema + "/applications-common.xsd").c_str(), 0, 0), 0); },
                     "файл " + schema + "/applications-common.xsd принадлежит другому пользователю"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    const std::string refused = Check(report, c.mode);
    EXPECT_TRUE(refused.starts_with("refused: Папка программы ")) << refused;
    EXPECT_NE(refused.find(c.said), std::string::npos) << refused;
    c.mend();
    EXPECT_EQ(Check(report, c.mode), "checked");
  }
}

// An administrator's 200 more schemas, one of which others may write: a call that reads none of them
// (the example's) is decided by none of them, and costs no look at them; a call that reads it (a
// report of its type) is refused naming it.
TEST_F(VerdictFilesTest, ASchemaNoCallReadsDecidesNoCall) {
  const std::string schema = app.Path("schema");
  for (int i = 0; i < 200; ++i) fs::copy_file(schema + "/ADV_3.xsd", schema + "/extra-" + std::to_string(i) + ".xsd");
  fs::permissions(schema + "/ADV_2.xsd", fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(Check(report), "checked");
  fs::create_directories(reports.File("exchange"));
  const std::string exchange = reports.File("exchange/" + kExample);
  WriteBytes(exchange, text::ReplaceAll(ReadFile(report), text::ToCp1251("АНКЕТА_ЗЛ"),
                                        text::ToCp1251("ЗАЯВЛЕНИЕ_ОБ_ОБМЕНЕ")));
  const std::string refused = Check(exchange);
  EXPECT_NE(refused.find("файл " + schema + "/ADV_2.xsd открыт для записи не только владельцу"), std::string::npos)
      << refused;
}

}  // namespace
}  // namespace rovlak::test
