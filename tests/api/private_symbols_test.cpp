// The build's check of the library's private version (check/api/check_private_symbols.sh), run on
// small stand-ins for the library, the program and the window built here, each with one fault
// planted: every guard runs and names its own fault, whatever the others found.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

namespace rovlak::test {
namespace {

struct Ran {
  int status;
  std::string output;  // standard output and error
};
Ran Run(const TempDir& dir, const std::string& command) {
  const int status = std::system((command + " >" + ShellQuote(dir.File("said.txt")) + " 2>&1").c_str());
  return {status, ReadFile(dir.File("said.txt"))};
}

// The os layer's functions as its archive defines them, and as a window would copy them (hidden).
const char* const kOsLayer[] = {
    "int StartProgram(const std::string&, const std::vector<int>&) { return 0; }",
    "int StartChild(const std::string&, const std::vector<int>&) { return 0; }",
    "bool OwnSocketPair(int*) { return true; }",
    "std::string ModuleDir() { return \"/\"; }",
};

// What is planted in the stand-ins.
struct Faults {
  bool unimported = false;      // the library exports a name neither the program nor the window imports
  bool testName = false;        // it exports a test's name, which the program imports
  const char* copy = nullptr;   // the window holds a hidden copy of this function of the os layer
  bool stripped = false;        // the window has no symbol table of its own
};

// Builds the three in `dir` and runs the check on them.
Ran Check(const TempDir& dir, const Faults& f) {
  WriteBytes(dir.File("lib.cpp"),
             "namespace rovlak::xml { void Initialize() {} void EscapeText() {} }\n"
             "namespace rovlak::os { void UseThingsForTesting() {} }\n"
             "extern \"C\" void* RovlakProgramLibrary() { return nullptr; }\n");
  std::string names = "\"rovlak::xml::Initialize()\";";
  if (f.unimported) names += "\"rovlak::xml::EscapeText()\";";
  if (f.testName) names += "\"rovlak::os::UseThingsForTesting()\";";
  WriteBytes(dir.File("lib.map"), "ROVLAK_PRIVATE { global: RovlakProgramLibrary; extern \"C++\" { " + names +
                                      " }; local: *; };\n");
  WriteBytes(dir.File("program.cpp"),
             "namespace rovlak::xml { void Initialize(); }\nnamespace rovlak::os { void UseThingsForTesting(); }\n"
             "int main() { rovlak::xml::Initialize();" +
                 std::string(f.testName ? " rovlak::os::UseThingsForTesting();" : "") + " }\n");
  WriteBytes(dir.File("window.cpp"),
             "#include <string>\n#include <vector>\nnamespace rovlak::xml { void Initialize(); }\n"
             "void Open() { rovlak::xml::Initialize(); }\n" +
                 (f.copy ? "namespace rovlak::os { __attribute__((visibility(\"hidden\"))) " + std::string(f.copy) + " }\n"
                         : std::string()));
  std::string layer = "#include <string>\n#include <vector>\nnamespace rovlak::os {\n";
  for (const char* function : kOsLayer) layer += std::string(function) + "\n";
  WriteBytes(dir.File("os.cpp"), layer + "}\n");
  const auto cxx = [&dir](const std::string& out, const std::string& in) {
    return ShellQuote(ROVLAK_CXX) + " -fPIC -o " + ShellQuote(dir.File(out)) + " " + ShellQuote(dir.File(in));
  };
  const std::string lib = ShellQuote(dir.File("libRovlak.so"));
  for (const std::string& build :
       {cxx("libRovlak.so", "lib.cpp") + " -shared -Wl,--version-script=" + ShellQuote(dir.File("lib.map")),
        cxx("Check", "program.cpp") + " " + lib,
        cxx("libCheckWindow.so", "window.cpp") + " -shared " + lib + (f.stripped ? " -s" : ""),
        cxx("os.o", "os.cpp") + " -c && ar rcs " + ShellQuote(dir.File("librovlak_os.a")) + " " + ShellQuote(dir.File("os.o"))}) {
    const Ran built = Run(dir, build);
    if (built.status != 0) return {-2, build + "\n" + built.output};
  }
  return Run(dir, "bash " + ShellQuote(ROVLAK_SOURCE_DIR "/check/api/check_private_symbols.sh") + " " + lib + " " +
                      ShellQuote(dir.File("Check")) + " " + ShellQuote(dir.File("libCheckWindow.so")) + " " +
                      ShellQuote(dir.File("librovlak_os.a")));
}

TEST(PrivateSymbolsCheck, EachGuardFindsItsFaultWhateverTheOthersFound) {
  const std::string unimported = "exported, not imported: _ZN6rovlak3xml10EscapeTextEv";
  const std::string testName = "holds names of the standard library or of the tests:\n  rovlak::os::UseThingsForTesting()";
  const std::string localCopy = "libCheckWindow.so holds a copy of a layer";
  const std::string stripped = "has no symbol table of its own";
  const struct {
    const char* name;
    Faults faults;
    std::vector<std::string> said;
  } cases[] = {
      {"none", {}, {}},
      {"an export nobody imports", {.unimported = true}, {unimported}},
      {"a test's name", {.testName = true}, {testName}},
      {"a copy of the program's folder in the window", {.copy = kOsLayer[3]}, {localCopy, "rovlak::os::ModuleDir[abi:cxx11]()"}},
      {"a copy of a start in the window", {.copy = kOsLayer[0]}, {localCopy, "rovlak::os::StartProgram("}},
      {"a copy of a child's start in the window", {.copy = kOsLayer[1]}, {localCopy, "rovlak::os::StartChild("}},
      {"a copy of the socket's in the window", {.copy = kOsLayer[2]}, {localCopy, "rovlak::os::OwnSocketPair(int*)"}},
      {"a stripped window", {.stripped = true}, {stripped}},
      {"all at once", {true, true, kOsLayer[3], false}, {unimported, testName, localCopy}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const Ran ran = Check(dir, c.faults);
    ASSERT_NE(ran.status, -2) << ran.output;
    EXPECT_EQ(WIFEXITED(ran.status) ? WEXITSTATUS(ran.status) : -1, c.said.empty() ? 0 : 1) << ran.output;
    for (const std::string& s : c.said) EXPECT_NE(ran.output.find(s), std::string::npos) << s << "\n" << ran.output;
    if (c.said.empty()) {
      EXPECT_EQ(ran.output, "");
    }
  }
}

}  // namespace
}  // namespace rovlak::test
