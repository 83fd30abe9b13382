// The checking library as the program sees it. Text is UTF-8 on this side; the production
// implementation converts at the library's exports. Windows and tests take this interface so that
// they can run on a stand-in.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "check/api/ProgramLibrary.h"
#include "check/calendar/Calendar.h"

namespace rovlak {

struct SortRead;
struct PackageToPlace;
struct Placement;
struct TreeLook;

class CheckLibrary {
 public:
  virtual ~CheckLibrary() = default;
  // The protocol text, empty after a failed call.
  virtual std::string CheckFile2(const std::string& fileName, const std::string& mode, int summaryOnly) = 0;
  // The path of the written protocol, empty after a failed call.
  virtual std::string CheckFile3(const std::string& fileName, const std::string& folder, const std::string& mode,
                                 int cutFlag) = 0;
  // What names the sorted folder of a report file, read without building its tree; in this process
  // unless the library runs its checks elsewhere (packet_sort.h).
  virtual SortRead ReadSortValues(const std::string& file, const std::function<bool()>& stop) = 0;
  // Places one package of a sort (packet_sort.h); in this process, with no listing kept, unless the
  // library runs its checks elsewhere: there, where a stop can end it whatever the disc does.
  virtual Placement PlacePackage(const PackageToPlace& package, const std::function<bool()>& stop);
  // The calls a check of a sorted tree makes on its folders and files (packet_check.h): in this
  // process unless the library runs its checks elsewhere; there, a stop ends them whatever the disc
  // does, and a call that gets no answer fails (ECANCELED after a stop, else EIO).
  // The folders below root as a check walks them, with their entries, looked at in one go. With
  // `forList` the destination's lock is taken first (exclusive: no sort names a package in it
  // meanwhile) and held until ReleaseListLock or the end of the process that holds it. `stop` is asked
  // between folders and while the lock is waited for. Without `followLinks` (a sort's destination) each
  // folder is entered beneath its parent's descriptor, never through a link: a link is named, once, and
  // nothing of it is walked.
  virtual TreeLook LookAtTree(const std::string& root, bool forList, bool followLinks,
                              const std::function<bool()>& stop);
  virtual void ReleaseListLock();
  // CheckFile3(fileName, "", "ALL", 0), and the bytes of the XML protocol it wrote (readError: 0, or
  // the reason as an errno value).
  virtual std::string CheckAndReadProtocol(const std::string& fileName, std::string& protocol, int& readError);
  // Whether a folder that is there takes no new file (read-only, barred by rights).
  virtual bool RefusesFiles(const std::string& folder);
  // Writes bytes as the file `path`, whole or not at all, in place of a file there (WriteWhole): 0,
  // or the reason (an errno value).
  virtual int WriteWholeFile(const std::string& path, const std::string& bytes);
  virtual std::string GetVers() = 0;
  virtual std::string GetVersdat() = 0;
  // The holiday calendar of the reference database that the settings in `programFolder` name.
  virtual CalendarRead ReadCalendar(const std::string& programFolder) = 0;
  virtual ImportOutcome ImportCalendar(const std::string& programFolder, const std::string& path) = 0;
  // Check.ini of `programFolder` as a check takes it (ProgramLibrary.h): the window's settings.
  virtual JudgedSettings ReadSettings(const std::string& programFolder) = 0;
  // The reason of a failed check call, kept for the caller rather than written on standard error
  // once KeepFailures() was called; a stand-in keeps none.
  virtual void KeepFailures() {}
  virtual std::string TakeFailure() { return {}; }
  // Of the last CheckFile3 that checked its report and wrote no protocol because the folder refused a
  // protocol's name: the check's verdict (ReadVerdict reads it), else empty; once KeepFailures() was
  // called.
  virtual std::string TakeVerdict() { return {}; }
  // Of the last CheckFile3 whose protocol says that its report was not checked at all: that finding's
  // text (ProgramLibrary.h), else empty; once KeepFailures() was called.
  virtual std::string TakeUnchecked() { return {}; }
  // Of the last CheckFile3 that wrote protocols: their paths as they were named (XML, page,
  // exchange), else none; once KeepFailures() was called.
  virtual std::vector<std::string> TakeWritten() { return {}; }
  // Ends the database engine's process and waits for it: the program calls it before it ends, so
  // that nothing of it (the engine's lock folder) outlives it.
  virtual void EndEngine() {}
  // A quick_exit of the process removes what the calls under way have written; the program asks for
  // it after it registered its own handler, which then runs last.
  virtual void RemoveUnkeptAtQuickExit() {}
};

// A library whose call under way another thread can end.
class StoppableLibrary : public CheckLibrary {
 public:
  // The call under way returns empty as soon as it can; later calls run as usual.
  virtual void Stop() = 0;
};

// The checking library's file in the application folder.
inline constexpr const char* kLibraryName = "libRovlak.so";
// Loads the checking library: the loader's handle, or nullptr with the reason in `why` (empty: the
// loader's dlerror()).
using LibraryLoad = std::function<void*(std::string& why)>;
// The library libRovlak.so at `path` (what messages name it by), loaded by `load` on the first call
// (every later call gets that one): the program's loads it from its judged folder by descriptor, the
// window takes the one the program loaded. Throws std::runtime_error, with the loader's reason, when
// it cannot be loaded, and std::bad_alloc where it is memory that ran short (os::OutOfMemoryMessage()
// says it).
CheckLibrary& ExportedLibrary(const LibraryLoad& load, const std::string& path);

// Whether the loader's reason for not loading a library is, under an address-space limit, want of
// room to map it.
bool LoaderShortOfMemory(const std::string& reason);

}  // namespace rovlak
