// A private copy of the application folder with its own loaded libRovlak.so, so that a test can
// call the five exports exactly as the program does, with its own settings, schemas and database.
#pragma once

#include <memory>
#include <string>

#include "check/api/Rovlak.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {

struct RovlakApi {
  decltype(&::CheckFile) CheckFile = nullptr;
  decltype(&::CheckFile2) CheckFile2 = nullptr;
  decltype(&::GetVers) GetVers = nullptr;
  decltype(&::GetVersdat) GetVersdat = nullptr;
  decltype(&::CheckFile3) CheckFile3 = nullptr;
};

// Copies the built application folder to `to` with default settings, no error log and the modes the
// build gives it (folders and programs 0755, files 0644).
void CopyAppFolder(const std::string& to);

// Copies the built application folder's `part` (schema, ProtocolTemplate) into the folder `app` with
// the modes the build gives it. A link to the tree's own would be judged through the folders of the
// developer's clone, which his umask may leave open to his group.
void CopyAppPart(const std::string& app, const std::string& part);

class AppFolder {
 public:
  AppFolder();  // a private copy of the built application folder, removed with the object
  explicit AppFolder(std::string existing);  // a folder as it stands, left in place

  // The library is loaded on first use.
  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }
  void Write(const std::string& relative, const std::string& bytes) const;
  const RovlakApi& Lib();

  // Convenience wrappers over the exports, in UTF-8.
  std::string CheckFile3(const std::string& file, const std::string& folder, const std::string& mode, int cut = 0);
  std::string CheckFile2(const std::string& file, const std::string& mode, int summaryOnly);

 private:
  std::unique_ptr<TempDir> tmp_;
  std::string dir_;
  void* handle_ = nullptr;
  RovlakApi api_;
};

// A report checked through CheckFile3 in mode "XML" with its XML and HTML protocols into `folder`:
// the XML protocol as read back, the exchange protocol written beside the report (read and removed)
// and what differs between the two (ExchangeDifference, "" when every finding is exchanged).
struct CheckedReport {
  std::string path;  // of the XML protocol, "" when the call gave none
  Protocol protocol;
  ExchangeProtocol exchange;
  std::string exchangeDifference;
};
CheckedReport CheckReport(AppFolder& app, const std::string& report, const std::string& folder);

// A report checked by the program Check of the application folder on the command line, as a user
// runs it (no display; its own database configuration, not the one a test process's library set),
// its XML and HTML protocols into `folder` (made when missing): its exit code, the level digit of
// its protocol's name ('-' when it wrote none), what it said on standard error, the XML protocol as
// read back and the exchange protocol written beside the report (read and removed), with what
// differs between the two.
struct ProgramRun {
  int exitCode = -1;
  char digit = '-';
  std::string errors;
  Protocol protocol;
  ExchangeProtocol exchange;
  std::string exchangeDifference;
};
ProgramRun RunProgram(const AppFolder& app, const std::string& report, const std::string& folder);

// A report checked as users check it, by the library (CheckReport, protocols into libraryFolder)
// and by the program (RunProgram, into programFolder): the library's protocol, the program's exit
// code, level digit and exchange protocol, and what is wrong between them: "" when both calls gave
// a protocol, both protocols hold the same findings and each finding stands once in each exchange
// protocol.
struct CheckedBoth {
  Protocol protocol;
  int exitCode = -1;
  char digit = '-';
  ExchangeProtocol exchange;
  std::string wrong;
};
CheckedBoth CheckBoth(AppFolder& app, const std::string& report, const std::string& libraryFolder,
                      const std::string& programFolder);

// Removes what checks wrote into dir: the protocols ("-PROTOCOL-" in the name) and the exchange
// protocols ("ZYK8-" at the start).
void RemoveProtocols(const std::string& dir);

// One CheckFile3 call (mode XML) in the application folder at appDir on report, its protocols
// removed afterwards: what the benchmark programs run as a whole process. 0 when the call gave a
// protocol, else 1.
int CheckOnce(const std::string& appDir, const std::string& report);

}  // namespace rovlak::test
