/*
 * Gives a test an application folder to work in, then checks reports through it in two ways: in
 * process through the library's exports, or as a separate run of the program. CheckReport and
 * RunProgram each read back the XML protocol, take the exchange protocol from the report's own
 * folder and compare the two. CheckBoth runs them one after the other on the same report and
 * gathers what disagrees as text. The library handle and its function pointers are filled by the
 * first Lib() call, which the CheckFile wrappers go through.
 */
#include "tests/support/appfolder.h"

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/text/text.h"

namespace rovlak::test {

namespace fs = std::filesystem;

namespace {

// The modes the build gives the application folder, whatever the umask of the tests: the library
// refuses a folder that others may write.
void GiveBuildModes(const std::string& folder) {
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    // Setting permissions follows a link, so without this the modes would change on the link's
    // target, which may lie outside the folder.
    if (e.is_symlink()) continue;
    const std::string name = e.path().filename().string();
    const bool runs = e.is_directory() || name == "Check" || name == "RovlakDb" || e.path().extension() == ".so";
    fs::permissions(e.path(), fs::perms(runs ? 0755 : 0644));
  }
  // The iterator yields what is inside the folder but not the folder itself.
  fs::permissions(folder, fs::perms(0755));
}

}  // namespace

void CopyAppFolder(const std::string& to) {
  // A program of the tests outlives its build folder when that is removed or renamed.
  if (!fs::is_directory(ROVLAK_APP_DIR))
    throw std::runtime_error("the application folder of the build this program comes from is gone: " ROVLAK_APP_DIR
                             " (build the tree again, or run the program of a build that is there)");
  fs::copy(ROVLAK_APP_DIR, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // The copy starts from the default settings, not from whatever a run of the program left.
  WriteBytes(to + "/Check.ini", "[DB]\r\nPATH=\r\n");
  fs::remove(to + "/CheckErr.log");
  GiveBuildModes(to);
}

void CopyAppPart(const std::string& app, const std::string& part) {
  const std::string to = app + "/" + part;
  // Nothing is overwritten here: a file already present under the target makes the copy throw.
  fs::copy(std::string(ROVLAK_APP_DIR) + "/" + part, to, fs::copy_options::recursive);
  GiveBuildModes(to);
}

// tmp_ is declared before dir_, so the temporary folder exists by the time its path is read.
AppFolder::AppFolder() : tmp_(std::make_unique<TempDir>()), dir_(tmp_->Path()) { CopyAppFolder(dir_); }

AppFolder::AppFolder(std::string existing) : dir_(std::move(existing)) {}

void AppFolder::Write(const std::string& relative, const std::string& bytes) const { WriteBytes(Path(relative), bytes); }

const RovlakApi& AppFolder::Lib() {
  if (!handle_) {
    // RTLD_LOCAL keeps the library's symbols out of the process's global scope, so they are
    // reached through this handle. On failure handle_ stays null and a later call tries again.
    handle_ = dlopen(Path("libRovlak.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(dlerror());
    api_.CheckFile = reinterpret_cast<decltype(api_.CheckFile)>(dlsym(handle_, "CheckFile"));
    api_.CheckFile2 = reinterpret_cast<decltype(api_.CheckFile2)>(dlsym(handle_, "CheckFile2"));
    api_.GetVers = reinterpret_cast<decltype(api_.GetVers)>(dlsym(handle_, "GetVers"));
    api_.GetVersdat = reinterpret_cast<decltype(api_.GetVersdat)>(dlsym(handle_, "GetVersdat"));
    api_.CheckFile3 = reinterpret_cast<decltype(api_.CheckFile3)>(dlsym(handle_, "CheckFile3"));
  }
  return api_;
}

std::string AppFolder::CheckFile3(const std::string& file, const std::string& folder, const std::string& mode,
                                  int cut) {
  Bstr result = nullptr;
  // The converted strings are temporaries that live until the end of this statement, so the
  // pointers hold only during the call.
  Lib().CheckFile3(&result, text::PathToUtf16(file).c_str(), text::PathToUtf16(folder).c_str(),
                   text::ToUtf16(mode).c_str(), cut);
  std::string r = text::PathFromUtf16(BstrView(result));
  BstrFree(result);
  return r;
}

std::string AppFolder::CheckFile2(const std::string& file, const std::string& mode, int summaryOnly) {
  Bstr result = nullptr;
  Lib().CheckFile2(&result, text::PathToUtf16(file).c_str(), text::ToUtf16(mode).c_str(), summaryOnly);
  std::string r = text::ToUtf8(BstrView(result));
  BstrFree(result);
  return r;
}

CheckedReport CheckReport(AppFolder& app, const std::string& report, const std::string& folder) {
  CheckedReport r;
  r.path = app.CheckFile3(report, folder, "XML");
  if (r.path.empty()) return r;
  r.protocol = ReadProtocol(text::FromCp1251(ReadFile(r.path)));
  const std::filesystem::path at(report);
  r.exchange = TakeExchangeProtocol(at.parent_path().string());
  r.exchangeDifference = ExchangeDifference(r.protocol, r.exchange, text::UpperCase(at.filename().string()));
  return r;
}

ProgramRun RunProgram(const AppFolder& app, const std::string& report, const std::string& folder) {
  ProgramRun run;
  // Trailing slashes go so that the error file lands beside the folder, not in it: "/t/out/" gives
  // "/t/out.err".
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  fs::create_directories(dir);
  const std::string errors = dir + ".err";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u FIREBIRD " +
                              ShellQuote(app.Path("Check")) + " " + ShellQuote(report) + " " + ShellQuote(dir + "/") +
                              " >/dev/null 2>" + ShellQuote(errors);
  const int status = std::system(command.c_str());
  // A shell ended by a signal, or a failed system call (-1), has no exit code and leaves -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.errors = ReadFile(errors);
  fs::remove(errors);
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    const auto at = name.rfind("-PROTOCOL-");
    if (!name.ends_with(".log.xml") || at == std::string::npos) continue;
    // The marker is 10 characters long, so the digit follows it: in "A-PROTOCOL-1-X.log.xml" the
    // marker is at 1 and the digit at 11. With several protocols in the folder the last one
    // visited wins, so each run needs a folder without earlier ones.
    run.digit = name[at + 10];
    run.protocol = ReadProtocol(text::FromCp1251(ReadFile(e.path().string())));
  }
  if (run.digit == '-') return run;
  const fs::path at(report);
  run.exchange = TakeExchangeProtocol(at.parent_path().string());
  run.exchangeDifference = ExchangeDifference(run.protocol, run.exchange, text::UpperCase(at.filename().string()));
  return run;
}

CheckedBoth CheckBoth(AppFolder& app, const std::string& report, const std::string& libraryFolder,
                      const std::string& programFolder) {
  CheckedBoth both;
  const CheckedReport r = CheckReport(app, report, libraryFolder);
  both.protocol = r.protocol;
  if (r.path.empty()) both.wrong += "the library gave no protocol\n";
  if (!r.exchangeDifference.empty())
    both.wrong += "library: " + r.exchangeDifference + "\n" + r.protocol.Dump() + r.exchange.Dump();
  // The library's exchange protocol has been taken by now, so the one read here comes from the
  // program's run.
  const ProgramRun run = RunProgram(app, report, programFolder);
  both.exitCode = run.exitCode;
  both.digit = run.digit;
  both.exchange = run.exchange;
  if (run.exitCode == 2) both.wrong += "the program gave no protocol: " + run.errors + "\n";
  if (run.protocol.Dump() != r.protocol.Dump())
    both.wrong += "the protocols differ:\n" + r.protocol.Dump() + run.protocol.Dump();
  if (!run.exchangeDifference.empty())
    both.wrong += "program: " + run.exchangeDifference + "\n" + run.protocol.Dump() + run.exchange.Dump();
  return both;
}

void RemoveProtocols(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find("-PROTOCOL-") != std::string::npos || name.starts_with("ZYK8-")) std::filesystem::remove(e.path());
  }
}

int CheckOnce(const std::string& appDir, const std::string& report) {
  AppFolder app(appDir);
  // A failed call returns before the removal, so whatever it left beside the report stays.
  if (app.CheckFile3(report, "", "XML").empty()) return 1;
  RemoveProtocols(std::filesystem::path(report).parent_path().string());
  return 0;
}

}  // namespace rovlak::test
