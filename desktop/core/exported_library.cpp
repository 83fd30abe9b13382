#include <dlfcn.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "check/api/ProgramLibrary.h"
#include "check/api/Rovlak.h"
#include "desktop/core/library.h"
#include "desktop/core/packet_sort.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {
namespace {

// Owns one result string for the duration of a call and frees it with the library's allocator.
class Result {
 public:
  Result() = default;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { BstrFree(value_); }
  Bstr* Address() { return &value_; }
  std::string Utf8() const { return text::ToUtf8(BstrView(value_)); }
  std::string Path() const { return text::PathFromUtf16(BstrView(value_)); }

 private:
  Bstr value_ = nullptr;
};

// What loading the library takes beside the program (measured: 8 MiB), with room to spare; the
// address sanitizer's allocator takes address space in larger steps.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kLibraryRoom = std::uint64_t{64} << 20;
#else
constexpr std::uint64_t kLibraryRoom = std::uint64_t{16} << 20;
#endif

// The library stays loaded for the rest of the process.
class Exports final : public CheckLibrary {
 public:
  Exports(const LibraryLoad& load, const std::string& path) : path_(path) {
    // The loader's failure to map it is told in its own words, which are not the user's: so little
    // room is said before the load, as memory that ran short.
    if (os::AddressSpaceLeft() < kLibraryRoom) {
      os::NoteAddressSpaceRefused(kLibraryRoom);
      throw std::bad_alloc();
    }
    std::string why;
    library_ = load(why);
    if (library_ == nullptr) Fail(why);
    Take(checkFile2_, "CheckFile2");
    Take(checkFile3_, "CheckFile3");
    Take(getVers_, "GetVers");
    Take(getVersdat_, "GetVersdat");
    ProgramLibrary* (*program)() = nullptr;
    Take(program, kProgramLibrarySymbol, kProgramLibraryVersion);
    program_ = program();
    // A look-up that failed while the libraries started (the database client tries names) leaves
    // its message to this thread: read and freed here, not left to a thread that may end.
    ::dlerror();
    ::dlerror();
  }

  std::string CheckFile2(const std::string& fileName, const std::string& mode, int summaryOnly) override {
    // Paths go as they are on disk, bytes that are not UTF-8 included (text::PathToUtf16).
    const std::u16string file = text::PathToUtf16(fileName), m = text::ToUtf16(mode);
    Result result;
    checkFile2_(result.Address(), file.c_str(), m.c_str(), summaryOnly);
    return result.Utf8();
  }
  std::string CheckFile3(const std::string& fileName, const std::string& folder, const std::string& mode,
                         int cutFlag) override {
    if (keepFailures_)
      return program_->CheckFile3(fileName, folder, mode, cutFlag, failure_, verdict_, unchecked_, written_);
    const std::u16string file = text::PathToUtf16(fileName), dir = text::PathToUtf16(folder), m = text::ToUtf16(mode);
    Result result;
    checkFile3_(result.Address(), file.c_str(), dir.c_str(), m.c_str(), cutFlag);
    return result.Path();
  }
  std::string GetVers() override {
    Result result;
    getVers_(result.Address());
    return result.Utf8();
  }
  std::string GetVersdat() override {
    Result result;
    getVersdat_(result.Address());
    return result.Utf8();
  }
  CalendarRead ReadCalendar(const std::string& programFolder) override { return program_->ReadCalendar(programFolder); }
  ImportOutcome ImportCalendar(const std::string& programFolder, const std::string& path) override {
    return program_->ImportCalendar(programFolder, path);
  }
  JudgedSettings ReadSettings(const std::string& programFolder) override { return program_->ReadSettings(programFolder); }
  void KeepFailures() override { keepFailures_ = true; }
  std::string TakeFailure() override { return std::exchange(failure_, std::string()); }
  std::string TakeVerdict() override { return std::exchange(verdict_, std::string()); }
  std::string TakeUnchecked() override { return std::exchange(unchecked_, std::string()); }
  std::vector<std::string> TakeWritten() override { return std::exchange(written_, {}); }
  void EndEngine() override { program_->EndEngine(); }
  void RemoveUnkeptAtQuickExit() override { program_->RemoveUnkeptAtQuickExit(); }
  SortRead ReadSortValues(const std::string& file, const std::function<bool()>& stop) override {
    return SortValuesOfFile(file, stop, [this](const std::string& path, const std::vector<xml::TextQuery>& queries,
                                               const std::function<bool()>& until) {
      return program_->ReadFirstTexts(path, queries, until);
    });
  }

 private:
  [[noreturn]] void Fail(std::string why = {}) const {
    if (why.empty()) {
      const char* reason = ::dlerror();
      why = reason ? reason : "";
    }
    if (LoaderShortOfMemory(why)) throw std::bad_alloc();
    throw std::runtime_error("Не удалось загрузить библиотеку проверки " + path_ + ": " + why);
  }
  // The five of hosts by their default version; the program's own by its version.
  template <class Function>
  void Take(Function& f, const char* name, const char* version = nullptr) {
    f = reinterpret_cast<Function>(version ? ::dlvsym(library_, name, version) : ::dlsym(library_, name));
    if (f == nullptr) Fail();
  }

  std::string path_;
  void* library_ = nullptr;
  decltype(&::CheckFile2) checkFile2_ = nullptr;
  decltype(&::CheckFile3) checkFile3_ = nullptr;
  decltype(&::GetVers) getVers_ = nullptr;
  decltype(&::GetVersdat) getVersdat_ = nullptr;
  ProgramLibrary* program_ = nullptr;
  // The program's calls keep their failures' reasons; the library's other callers keep theirs on
  // standard error.
  bool keepFailures_ = false;
  std::string failure_, verdict_, unchecked_;
  std::vector<std::string> written_;
};

}  // namespace

bool LoaderShortOfMemory(const std::string& reason) {
  return os::AddressSpaceLeft() != UINT64_MAX && (reason.find("failed to map segment") != std::string::npos ||
                                                  reason.find("Cannot allocate memory") != std::string::npos);
}

CheckLibrary& ExportedLibrary(const LibraryLoad& load, const std::string& path) {
  static std::mutex mutex;
  static Exports* loaded = nullptr;
  const std::lock_guard lock(mutex);
  if (loaded == nullptr) loaded = new Exports(load, path);
  return *loaded;
}

}  // namespace rovlak
