#include "desktop/core/command_line.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "desktop/core/library.h"
#include "platform/os/os.h"

namespace rovlak {

namespace {

// What the signal thread and the check share: whether the check call has returned, and the exit
// code its protocols tell.
struct Interruption {
  std::mutex mutex;
  std::condition_variable returned;
  bool checking = false;  // the check call has begun
  bool interrupted = false;
  std::optional<int> exitCode;
};

Interruption& State() {
  static Interruption* state = new Interruption;  // read at quick_exit: never destroyed
  return *state;
}

// How long the end of an interrupted check waits for a check call that has just returned.
constexpr std::chrono::milliseconds kReturnWait(200);

[[noreturn]] void EndWithoutProtocol() {
  static constexpr char kMessage[] = "Проверка прервана.\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  std::_Exit(kExitNoProtocol);
}

// The last step of quick_exit, after the library has removed what its calls in progress wrote. A
// call that returned before that kept its protocols, so the process ends with their code; one that
// was stopped by it never returns.
void EndInterrupted() {
  Interruption& s = State();
  std::unique_lock lock(s.mutex);
  s.returned.wait_for(lock, kReturnWait, [&] { return s.exitCode.has_value(); });
  if (s.exitCode) std::_Exit(*s.exitCode);
  EndWithoutProtocol();
}

// The check call has returned: an interruption under way ends the process with this code, and this
// thread goes no further.
void Returned(int exitCode) {
  Interruption& s = State();
  std::unique_lock lock(s.mutex);
  s.exitCode = exitCode;
  if (!s.interrupted) return;
  s.returned.notify_all();
  lock.unlock();
  for (;;) ::pause();
}

}  // namespace

std::string CheckFileFromConsole(CheckLibrary& library, const std::string& fname, const std::string& reportName) {
  {
    Interruption& s = State();
    std::lock_guard lock(s.mutex);
    s.checking = true;
  }
  std::string protocol;
  try {
    protocol = library.CheckFile3(fname, reportName, "ALL", 0);
  } catch (...) {
  }
  Returned(ExitCodeOfProtocol(protocol));
  return protocol;
}

int ExitCodeOfProtocol(const std::string& protocolPath) {
  if (protocolPath.empty()) return kExitNoProtocol;
  // The level digit follows the last "-PROTOCOL-" of the name; the report's own part of the name
  // may hold that text too.
  const std::string name = os::ExtractFileName(protocolPath);
  const std::string marker = "-PROTOCOL-";
  const auto at = name.rfind(marker);
  if (at == std::string::npos || at + marker.size() >= name.size()) return kExitNoProtocol;
  return name[at + marker.size()] == '3' ? kExitFindings : kExitClean;
}

bool DisplayNamed() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

void EndOnInterrupt() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Threads inherit the mask, so no handler installed later ever sees these signals; the waiting
  // thread takes them whoever they were sent to.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Registered before the library's own (RemoveUnkeptAtQuickExit), so it runs after it.
  std::at_quick_exit(EndInterrupted);
  std::thread([set] {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    {
      Interruption& s = State();
      std::lock_guard lock(s.mutex);
      // The check is over: its protocols stand, and so does the code they tell.
      if (s.exitCode) std::_Exit(*s.exitCode);
      // Nothing has begun, so nothing is to be removed.
      if (!s.checking) EndWithoutProtocol();
      s.interrupted = true;
    }
    // The library removes what the check has written so far (at_quick_exit), then EndInterrupted
    // ends the process.
    std::quick_exit(kExitNoProtocol);
  }).detach();
}

namespace {

constexpr const char* kUsageLine = "Использование: Check ОТЧЕТ.XML [ПАПКА_ПРОТОКОЛОВ/]\n";
constexpr const char* kHelp =
    "Проверяет отчет в ЗЮК и записывает протоколы проверки: XML и HTML рядом с отчетом или в\n"
    "ПАПКУ_ПРОТОКОЛОВ, протокол в формате обмена рядом с отчетом; путь каждого записанного протокола\n"
    "выводит строкой \"Протокол: ПУТЬ\". Без аргументов открывает окно программы.\n"
    "Параметры: -h, --help - эта справка; -- - конец параметров: после него путь отчета может\n"
    "начинаться с \"-\" (Check -- -ОТЧЕТ.XML).\n"
    "Код завершения: 0 - ошибок нет (предупреждения возможны), 1 - в протоколе есть ошибки или\n"
    "отчет не проверен (\"... не проверен: причина\"), 2 - протокол не записан.\n";

// What a path names in its folder, as the kernel shows the last name (`follow`: what a link there
// leads to). A path that ends in "/" names the folder itself.
os::EntryStatus StatusOfPath(const std::string& path, bool follow) {
  const std::string name = os::ExtractFileName(path);
  const os::Folder opened(os::ExtractFileDir(path));
  if (name.empty() || name == ".") return os::StatusOf(opened);
  if (name == "..") return os::StatusOf(os::Folder(path));
  return os::StatusOf(opened, name, follow);
}

bool Exists(const std::string& path) { return StatusOfPath(path, false).error == 0; }

// The arguments without the first "--", which ends the options: what follows it is a path whatever
// it begins with ("-report.xml").
struct Arguments {
  std::vector<std::string> words;
  std::size_t options = 0;  // how many of the words stand before the "--" (all when there is none)

  explicit Arguments(const std::vector<std::string>& args) {
    const auto end = std::find(args.begin(), args.end(), "--");
    words.assign(args.begin(), end);
    options = words.size();
    if (end != args.end()) words.insert(words.end(), end + 1, args.end());
  }
  // Before the "--", a word that begins with "-" is an option unless it names something on disk.
  bool Option(std::size_t i) const { return i < options && words[i][0] == '-' && !Exists(words[i]); }
  bool Help() const {
    for (std::size_t i = 0; i < words.size(); ++i)
      if ((words[i] == "-h" || words[i] == "--help") && Option(i)) return true;
    return false;
  }
};

// The folder the process started in, asked once: two asks may meet two folders where a user renames
// one on its way between them, and two spellings of one folder would be opened apart.
const std::string& StartFolder() {
  static const std::string here = [] {
    std::string path(4096, '\0');
    while (::getcwd(path.data(), path.size()) == nullptr) {
      if (errno != ERANGE) return std::string();
      path.resize(path.size() * 2);
    }
    path.resize(std::strlen(path.c_str()));
    return path;
  }();
  return here;
}

std::string FullPath(const std::string& p) {
  if (p.empty() || p[0] == '/') return p;
  const std::string& here = StartFolder();
  if (here.empty()) return p;
  return here + (here.back() == '/' ? "" : "/") + p;
}

// The folder of a path, with its trailing "/".
std::string FolderOf(const std::string& fullPath) { return fullPath.substr(0, fullPath.rfind('/') + 1); }

// Why the report argument names no report, empty when it names one. A folder or a name that leads
// nowhere would give protocols of nothing, named after a typo.
std::string ReportRefusal(const std::string& report) {
  const os::EntryStatus st = StatusOfPath(report, true);
  if (st.error != 0) {
    if (st.error == ENOENT || st.error == ENOTDIR) return "Файл отчета не найден: " + report;
    return "Файл отчета недоступен: " + report + ": " + os::ErrorText(st.error);
  }
  if (st.folder) return "Это папка, а не файл отчета: " + report;
  return {};
}

// Why the arguments cannot be taken, empty when they can. They are refused here, on standard error
// alone: the library would log a mistyped folder into the application folder's error log.
std::string Refusal(const Arguments& a) {
  if (a.words.empty()) return "Не указан файл отчета.";
  if (a.words.size() > 2)
    return "Лишние аргументы: их " + std::to_string(a.words.size()) +
           ", а нужен отчет и, если надо, папка протоколов (путь с пробелами заключают в кавычки).";
  for (std::size_t i = 0; i < a.words.size(); ++i) {
    if (a.words[i].empty()) return "Пустой аргумент вместо пути.";
    if (a.Option(i)) return "Неизвестный параметр: " + a.words[i];
  }
  if (std::string why = ReportRefusal(a.words[0]); !why.empty()) return why;
  if (a.words.size() == 2) {
    // A folder, with or without its final "/": a name that is none would be a typo's folder.
    const std::string& out = a.words[1];
    if (const os::EntryStatus st = StatusOfPath(out, true); st.error != 0 || !st.folder) {
      if (Exists(out)) return "Это не папка, а протоколы записываются в папку: " + FullPath(out);
      return "Папка для протоколов не найдена: " + FullPath(out);
    }
  }
  return {};
}

// A path as a word the shell reads back whole: in single quotes unless every byte is safe bare.
std::string ShellWord(const std::string& path) {
  const bool bare = std::all_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)) ||
           std::strchr("_-+.,/:=@%", c) != nullptr;
  });
  if (bare) return path;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A check without a protocol folder failed: where the report's folder takes no file (a read-only
// disc or share, a folder of another user), a protocol folder elsewhere takes them all.
void SuggestProtocolFolder(const std::string& report) {
  const std::string folder = FolderOf(FullPath(report));
  if (os::MayWrite(os::Folder(folder), "")) return;
  const std::string why = os::ErrorText(errno);
  std::cerr << "В папку отчета " << folder << " нельзя записать файлы (" << why
            << "). Протоколы можно записать в другую папку, указав ее вторым аргументом:\n  Check "
            << ShellWord(report) << " ПАПКА_ПРОТОКОЛОВ/\n";
}

// The error log beside the library, which the call may add to.
constexpr const char* kLogName = "CheckErr.log";

std::uint64_t LogSize(const os::Folder& folder) {
  const os::EntryStatus st = os::StatusOf(folder, kLogName, true);
  return st.error == 0 && st.file ? st.size : 0;
}

// The length of the stamp that begins an entry of the log, 0 for a line that continues one. The
// library writes "ДД.ММ.ГГГГ Ч:ММ:СС:", the hour without a leading zero before 10:00.
std::size_t LogStampLength(std::string_view line) {
  const auto digits = [&](std::size_t at, std::size_t n) {
    if (line.size() < at + n) return false;
    for (std::size_t i = at; i < at + n; ++i)
      if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
    return true;
  };
  const auto is = [&](std::size_t at, char c) { return line.size() > at && line[at] == c; };
  if (!digits(0, 2) || !is(2, '.') || !digits(3, 2) || !is(5, '.') || !digits(6, 4) || !is(10, ' ')) return 0;
  const std::size_t minutes = digits(11, 2) ? 13 : digits(11, 1) ? 12 : 0;
  if (minutes == 0 || !is(minutes, ':') || !digits(minutes + 1, 2) || !is(minutes + 3, ':') ||
      !digits(minutes + 4, 2) || !is(minutes + 6, ':'))
    return 0;
  return minutes + 7;
}

// Whether what the call added to the log (from byte `from` on) holds more than `reason`: the log is
// named only then. A user who may not write it (a shared installation) finds nothing there.
bool LogSaysMore(const os::Folder& folder, std::uint64_t from, const std::string& reason) {
  const int fd = folder.Open(kLogName, UINT64_MAX);
  if (fd < 0) return false;
  std::string addedBytes;
  if (::lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) {
    ::close(fd);
    return false;
  }
  if (os::ReadOpenedFile(fd, UINT64_MAX, addedBytes) != 0 || addedBytes.empty()) return false;
  std::string said = reason;
  while (!said.empty() && said.back() == '.') said.pop_back();
  std::vector<std::string> entries;
  std::istringstream lines(addedBytes);
  for (std::string line; std::getline(lines, line);) {
    if (const std::size_t stamp = LogStampLength(line)) entries.push_back(line.substr(stamp));
    else if (!entries.empty()) entries.back() += "\n" + line;
    else return true;
  }
  for (const std::string& entry : entries) {
    std::string one = OneLine(entry);
    while (!one.empty() && one.back() == '.') one.pop_back();
    if (one != said) return true;
  }
  return false;
}

}  // namespace

std::string OneLine(const std::string& message) {
  std::string one;
  std::istringstream lines(message);
  for (std::string line; std::getline(lines, line);) {
    std::string_view part = line;
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) part.remove_suffix(1);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.remove_prefix(1);
    if (!one.empty() && part.starts_with('-')) part.remove_prefix(1);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.remove_prefix(1);
    if (part.empty()) continue;
    if (!one.empty()) one += "; ";
    one += part;
  }
  return one;
}

int RunCommandLine(CheckLibrary& library, const std::vector<std::string>& given) {
  const Arguments arguments(given);
  const std::vector<std::string>& args = arguments.words;
  if (arguments.Help()) {
    std::cout << kUsageLine << kHelp;
    return kExitClean;
  }
  if (const std::string why = Refusal(arguments); !why.empty()) {
    std::cerr << why << "\n" << kUsageLine;
    return kExitNoProtocol;
  }
  // The library names the report's folder in the protocol: hand it full paths. It takes the folder
  // part of a path: the folder whole, also where the user left out the final "/".
  std::string folder;
  if (args.size() == 2) {
    folder = FullPath(args[1]);
    if (folder.back() != '/') folder += '/';
  }
  const os::Folder logFolder(os::ModuleDir());
  const std::string log = os::ModuleDir() + "/" + kLogName;
  const std::uint64_t logBefore = LogSize(logFolder);
  // The reason first, then that no protocol was written: one line.
  library.KeepFailures();
  const std::string protocol = CheckFileFromConsole(library, FullPath(args[0]), folder);
  if (protocol.empty()) {
    std::string reason = OneLine(library.TakeFailure());
    if (!reason.empty() && reason.back() != '.') reason += '.';
    if (!reason.empty()) std::cerr << reason << " ";
    std::cerr << kNoProtocolWritten;
    if (LogSaysMore(logFolder, logBefore, reason)) std::cerr << " Подробности в " << log << ".";
    std::cerr << "\n";
    if (args.size() == 1) SuggestProtocolFolder(args[0]);
  } else if (const std::string unchecked = OneLine(library.TakeUnchecked()); !unchecked.empty()) {
    // Its protocol's level is an error's, and so is the exit code; what the user reads is why.
    std::cout << args[0] << " не проверен: " << unchecked << "\n";
  }
  // The protocols this check wrote, as the library named them: a script that runs it names these and
  // no other, whatever else writes into the same folders meanwhile.
  for (const std::string& path : library.TakeWritten()) std::cout << "Протокол: " << path << "\n";
  return ExitCodeOfProtocol(protocol);
}

}  // namespace rovlak
