// What the program Check and its window take from libRovlak.so beside the five functions of hosts.
// It is reached through one symbol, RovlakProgramLibrary of version ROVLAK_PRIVATE (Rovlak.map), kept
// apart from the hosts' version ROVLAK_1.0, and never linked in twice: the program, its window and the
// library share the library's one copy of the process's state (the database engine's process, the
// calls' turns).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/calendar/Calendar.h"
#include "platform/ini/ini.h"

namespace rovlak {

namespace xml {
struct TextQuery;
struct FirstTexts;
}  // namespace xml

// Check.ini of the program's folder as a check takes it: judged with the database it names before
// anything of it is read, then read once. Where the check would be refused, `refusal` says why in the
// check's words and nothing of the file is taken.
struct JudgedSettings {
  std::string refusal;
  std::optional<ini::IniFile> settings;
};

class ProgramLibrary {
 public:
  // The calendar's read and import take Check.ini and the database as a check does (JudgedSettings).
  virtual CalendarRead ReadCalendar(const std::string& programFolder) = 0;
  virtual ImportOutcome ImportCalendar(const std::string& programFolder, const std::string& path) = 0;
  // The settings the window reads and writes.
  virtual JudgedSettings ReadSettings(const std::string& programFolder) = 0;
  // CheckFile3 in UTF-8, whose failure's reason comes back in `failure` rather than on standard
  // error, for this call alone: the program says it in its own one line. The path of the protocol,
  // empty when the call failed. A call that checked the report and failed because the folder refused
  // a protocol's name gives the check's verdict in `verdict` (the XML protocol's "Результат", UTF-8);
  // it is empty otherwise. A call whose protocol says that the report was not checked at all (it
  // could not be read, its type is not known, memory ran short) gives that finding's text in
  // `unchecked`, empty otherwise. `written` gets the paths of the protocols the call wrote, as they
  // were named: the XML one, the page, the exchange one (those its mode asks for); none where it failed.
  virtual std::string CheckFile3(const std::string& fileName, const std::string& folder, const std::string& mode,
                                 int cutFlag, std::string& failure, std::string& verdict, std::string& unchecked,
                                 std::vector<std::string>& written) = 0;
  // Ends the database engine's process and waits for it, so that nothing of the program outlives it.
  virtual void EndEngine() = 0;
  // From now on a quick_exit of the process removes what the calls under way have written, so that
  // their protocols stand all or none (os::NewFile). A host's exit handlers are never touched.
  virtual void RemoveUnkeptAtQuickExit() = 0;
  // xml::ReadFirstTexts of the library's XML layer: the program's sorting reads reports with the
  // process's one copy of it.
  virtual xml::FirstTexts ReadFirstTexts(const std::string& path, const std::vector<xml::TextQuery>& queries,
                                         const std::function<bool()>& stop) = 0;

 protected:
  ~ProgramLibrary() = default;
};

// ProgramLibrary* RovlakProgramLibrary(): the library's one instance, never null.
inline constexpr const char* kProgramLibrarySymbol = "RovlakProgramLibrary";
inline constexpr const char* kProgramLibraryVersion = "ROVLAK_PRIVATE";

}  // namespace rovlak
