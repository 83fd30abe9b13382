/*
 * Checks a list of reports over and over through the library, and loads and saves such lists.
 * RunStressTest brackets each cycle with two StressLogLine texts, using the caller's log and
 * clock. Lines are UTF-8 in memory: ReadListFile converts from the file's encoding, and
 * WriteListFile hands UTF-8 to the windows-1251 writer. The functions share no state.
 */
#include "desktop/core/stress_test.h"

#include "desktop/core/library.h"
#include "desktop/core/report_files.h"
#include "platform/format/format.h"
#include "platform/os/os.h"
#include "platform/text/text.h"

namespace rovlak {

std::string StressLogLine(double time, bool start, int cycle) {
  return fmt::FormatDateTime("hh:nn:ss.zzz", time) + (start ? "::Начало цикла №" : "::Завершение цикла №") +
         std::to_string(cycle);
}

// A negative number is accepted here; RunStressTest then runs no cycle.
std::optional<int> ParseCycleCount(const std::string& text) {
  std::int32_t n;
  if (!fmt::TryStrToInt(text, n)) return std::nullopt;
  return n;
}

void RunStressTest(CheckLibrary& library, const std::vector<std::string>& list, int count,
                   const std::function<void(const std::string&)>& log, const std::function<double()>& now) {
  for (int cycle = 0; cycle <= count && count >= 0; ++cycle) {
    log(StressLogLine(now(), true, cycle));
    // The result is not looked at; an exception ends the run without the cycle's closing line.
    for (const std::string& file : list) library.CheckFile3(file, "", "HTML", 0);
    log(StressLogLine(now(), false, cycle));
  }
}

namespace {

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  // Bytes 1F 04 give 0x041F when little-endian; an odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
  }
  return text::ToUtf8(units);
}

}  // namespace

bool ReadListFile(const std::string& path, std::vector<std::string>& lines) {
  std::string bytes;
  try {
    bytes = os::ReadFileBytes(path);
  } catch (const std::exception&) {
    return false;
  }
  std::string utf8;
  // The mark is cut off, else it would stick to the first file name.
  if (text::IsUtf8Bom(bytes)) utf8 = bytes.substr(3);
  else if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') utf8 = Utf16ToUtf8(std::string_view(bytes).substr(2), false);
  else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') utf8 = Utf16ToUtf8(std::string_view(bytes).substr(2), true);
  else utf8 = text::FromCp1251(bytes);
  lines = text::SplitLines(utf8);
  return true;
}

bool WriteListFile(const std::string& path, const std::vector<std::string>& lines) {
  std::string utf8;
  for (const std::string& line : lines) utf8 += line + "\r\n";
  try {
    os::WriteTextFileCp1251(path, utf8);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace rovlak
