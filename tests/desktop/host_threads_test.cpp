// The shipped library in a C host whose threads are not what the library would choose: one cancelled
// in the middle of a check, one that checks after the main thread has ended, one with a small stack.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/desktop/check_run.h"
#include "tests/desktop/host_run.h"
#include "tests/desktop/spawn.h"
#include "platform/text/text.h"
#include "tests/support/appfolder.h"
#include "tests/support/protocol_reader.h"

namespace rovlak {
namespace {

namespace fs = std::filesystem;
using testing::Ended;
using testing::Spawn;
using test::TempDir;

// What the host said of `name` ("name=value" lines); "(not said)" when it did not.
std::string Said(const std::string& output, const std::string& name) {
  const std::size_t at = ("\n" + output).find("\n" + name + "=");
  if (at == std::string::npos) return "(not said)";
  const std::size_t from = at + name.size() + 1;
  return output.substr(from, output.find('\n', from) - from);
}

struct Host {
  Host() {
    fs::create_directories(out);
    test::WriteBytes(report, testing::Example());
  }
  Ended Run(const std::string& mode) const {
    return Spawn({THREAD_HOST, ROVLAK_LIBRARY, report, out, mode}, testing::WithoutLeakCheck(), dir.File("run.txt"));
  }
  TempDir dir;
  const std::string report = dir.File(fs::path(testing::kExample).filename().string());
  const std::string out = dir.File("out/");
};

// A watchdog's pthread_cancel of a thread in the middle of a check ends that thread as the call
// returns, with its protocol written: the host goes on and checks again.
TEST(HostThreads, AThreadCancelledInACheckEndsAsTheCallReturns) {
  const Host host;
  const Ended ended = host.Run("cancel");
  ASSERT_TRUE(ended.Exited(0)) << ended.status << "\n" << ended.output;
  EXPECT_EQ(Said(ended.output, "cancelled"), "1") << ended.output;
  const int began = std::stoi("0" + Said(ended.output, "began")), returned = std::stoi("0" + Said(ended.output, "returned"));
  EXPECT_EQ(began, returned + 1) << ended.output;
  // One protocol of each call begun, and of the host's last.
  EXPECT_EQ(testing::Protocols(host.out).size(), static_cast<std::size_t>(began + 1)) << ended.output;
}

// A host whose main thread has ended (pthread_exit) checks from its other threads.
TEST(HostThreads, AHostWhoseMainThreadEndedChecks) {
  const Host host;
  const Ended ended = host.Run("mainexit");
  EXPECT_TRUE(ended.Exited(0)) << ended.status << "\n" << ended.output;
  EXPECT_EQ(testing::Protocols(host.out), std::vector<std::string>{"xml"}) << ended.output;
}

// The same with a schema that imports another and uses a type of it: what libxml2 loads of the
// import is handed to it by a name that goes with no thread, the main one neither.
TEST(HostThreads, AHostWhoseMainThreadEndedChecksWithAnImportingSchema) {
  const Host host;
  const std::string app = host.dir.File("app");
  fs::create_directories(app);
  test::CopyAppFolder(app);
  const std::string schema = app + "/schema";
  test::WriteBytes(schema + "/импорт.xsd",
                   "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:rovlak:test\">"
                   "<xs:simpleType name=\"Т\"><xs:restriction base=\"xs:string\"/></xs:simpleType></xs:schema>");
  std::string adv = test::ReadFile(schema + "/ADV_1.xsd");
  const std::string include = "<xs:include schemaLocation=\"applications-common.xsd\"/>";
  ASSERT_NE(adv.find(include), std::string::npos);
  adv.insert(adv.find(include), "<xs:import namespace=\"urn:rovlak:test\" schemaLocation=\"импорт.xsd\"/>");
  // An import libxml2 cannot load is only warned of: a type of it that is used is missed.
  adv.insert(adv.rfind("</xs:schema>"), "<xs:simpleType xmlns:т=\"urn:rovlak:test\" name=\"Импортированный\">"
                                        "<xs:restriction base=\"т:Т\"/></xs:simpleType>");
  test::WriteBytes(schema + "/ADV_1.xsd", adv);
  const Ended ended = Spawn({THREAD_HOST, app + "/libRovlak.so", host.report, host.out, "mainexit"},
                            testing::WithoutLeakCheck(), host.dir.File("run.txt"));
  EXPECT_TRUE(ended.Exited(0)) << ended.status << "\n" << ended.output;
  ASSERT_EQ(testing::Protocols(host.out), std::vector<std::string>{"xml"}) << ended.output;
  // The example is clean: no finding, the schema's failure to load least of all.
  for (const auto& e : fs::directory_iterator(host.out)) {
    const test::Protocol protocol = test::ReadProtocol(text::FromCp1251(test::ReadFile(e.path().string())));
    EXPECT_TRUE(protocol.findings.empty()) << protocol.Dump();
  }
}

// A check on a thread of 64 KiB of stack: no buffer of the library's is on it.
TEST(HostThreads, AThreadWithASmallStackChecks) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's frames take many times the stack of the release build's";
#endif
  const Host host;
  const Ended ended = host.Run("smallstack");
  EXPECT_TRUE(ended.Exited(0)) << ended.status << "\n" << ended.output;
  EXPECT_EQ(testing::Protocols(host.out), std::vector<std::string>{"xml"}) << ended.output;
}

}  // namespace
}  // namespace rovlak
