#include "desktop/core/library.h"

#include "check/api/Rovlak.h"
#include "platform/text/text.h"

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

class Exports final : public CheckLibrary {
 public:
  std::string CheckFile2(const std::string& fileName, const std::string& mode, int summaryOnly) override {
    // Paths go as they are on disk, bytes that are not UTF-8 included (text::PathToUtf16).
    const std::u16string file = text::PathToUtf16(fileName), m = text::ToUtf16(mode);
    Result result;
    ::CheckFile2(result.Address(), file.c_str(), m.c_str(), summaryOnly);
    return result.Utf8();
  }
  std::string CheckFile3(const std::string& fileName, const std::string& folder, const std::string& mode,
                         int cutFlag) override {
    const std::u16string file = text::PathToUtf16(fileName), dir = text::PathToUtf16(folder), m = text::ToUtf16(mode);
    Result result;
    ::CheckFile3(result.Address(), file.c_str(), dir.c_str(), m.c_str(), cutFlag);
    return result.Path();
  }
  std::string GetVers() override {
    Result result;
    ::GetVers(result.Address());
    return result.Utf8();
  }
  std::string GetVersdat() override {
    Result result;
    ::GetVersdat(result.Address());
    return result.Utf8();
  }
};

}  // namespace

CheckLibrary& ExportedLibrary() {
  static Exports exports;
  return exports;
}

}  // namespace rovlak
