#include "platform/db/engine_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/os/os.h"

namespace rovlak::db {

namespace {

std::string Trim(const std::string& s) {
  const std::size_t from = s.find_first_not_of(" \t\r");
  if (from == std::string::npos) return "";
  return s.substr(from, s.find_last_not_of(" \t\r") - from + 1);
}

bool SameWord(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The settings of the installation's firebird.conf that the engine's own file takes on: how the
// engines of several processes share a database, and the sizes of its caches and lock table. Each
// value is a word of the list, or a whole number in the range, which bounds it to what a check runs
// with: the engine allocates its page cache as it attaches (a million pages took it 17 s and 640 MB,
// 2^31 - 1 pages never end), maps its lock table in the lock folder, and waits DeadlockTimeout
// seconds on a killed engine's locks before it purges them, which must end well within the 30
// seconds a check waits for an answer.
struct Setting {
  const char* name;
  std::vector<const char*> words;
  long long least = 0, most = 0;
};
const Setting kSettings[] = {
    {"ServerMode", {"Super", "ThreadedDedicated", "SuperClassic", "ThreadedShared", "Classic", "MultiProcess"}},
    {"DefaultDbCachePages", {}, 50, 128 << 10},
    {"LockMemSize", {}, 64 << 10, 256 << 20},
    {"LockHashSlots", {}, 101, 65521},
    {"DeadlockTimeout", {}, 1, 15},
    {"TempCacheLimit", {}, 0, 1 << 30},
};

std::string SettingNames() {
  std::string names;
  for (const Setting& s : kSettings)
    names += std::string(names.empty() ? "" : &s == std::end(kSettings) - 1 ? " и " : ", ") + s.name;
  return names;
}

// A whole number as the engine reads one: digits, then K, M or G in either case for 1024, 1024² or
// 1024³ of it. None where the value is no such number; one beyond every range where it is too large.
std::optional<long long> Number(const std::string& value) {
  std::size_t digits = 0;
  while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
  if (digits == 0 || value.size() - digits > 1) return std::nullopt;
  int shift = 0;
  if (digits < value.size()) {
    switch (value.back()) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: return std::nullopt;
    }
  }
  constexpr long long kBeyond = std::numeric_limits<long long>::max();
  const std::size_t first = std::min(value.find_first_not_of('0'), digits);
  if (digits - first > 12) return kBeyond;
  const long long n = digits == first ? 0 : std::stoll(value.substr(first, digits - first));
  return n > (kBeyond >> shift) ? kBeyond : n << shift;
}

// Why the line is not taken, and what to do: empty where it is taken (into `taken`).
std::string Line(const std::string& line, std::map<std::string, std::string>& taken) {
  std::string text = Trim(line);
  if (text.empty() || text[0] == '#') return "";
  const std::size_t space = text.find_first_of(" \t=");
  if (SameWord(text.substr(0, space), "include"))
    return "включает другой файл (include), а программа берет настройки только из самого firebird.conf. Перенесите "
           "нужные настройки в этот файл и уберите строку";
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos)
    return "не является настройкой вида «Имя = значение». Исправьте или уберите эту строку";
  const std::string key = Trim(text.substr(0, eq));
  std::string value = Trim(text.substr(eq + 1));
  if (const std::size_t comment = value.find('#'); comment != std::string::npos) value = Trim(value.substr(0, comment));
  if (value.find("$(") != std::string::npos)
    return "подставляет значение ($(…)), а программа подстановок не раскрывает. Укажите значение без подстановки";
  const Setting* setting = nullptr;
  for (const Setting& s : kSettings)
    if (SameWord(key, s.name)) setting = &s;
  if (setting == nullptr)
    return "задает " + key + ", а программа берет из firebird.conf только " + SettingNames() +
           " (остальное она задает СУБД сама). Уберите эту строку";
  bool fits = false;
  for (const char* word : setting->words)
    if (SameWord(value, word)) {
      value = word;
      fits = true;
    }
  if (const std::optional<long long> n = setting->words.empty() ? Number(value) : std::nullopt;
      n && *n >= setting->least && *n <= setting->most) {
    value = std::to_string(*n);
    fits = true;
  }
  if (!fits) {
    std::string allowed;
    for (const char* word : setting->words) allowed += std::string(allowed.empty() ? "" : ", ") + word;
    if (allowed.empty())
      allowed = "целое число от " + std::to_string(setting->least) + " до " + std::to_string(setting->most) +
                ", можно с K, M или G после цифр (2K = 2048, 1M = 1048576)";
    return "задает " + std::string(setting->name) + " = " + value + ", а годится " + allowed + ". Исправьте значение";
  }
  taken[setting->name] = value;
  return "";
}

// A byte-order mark is read by the engine as part of the first line: a setting there becomes a name
// it does not know, which it passes over without a word.
std::string Marked(const std::string& line) {
  for (const std::string_view mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"})
    if (line.starts_with(mark))
      return "начинается с метки порядка байтов (BOM), которую СУБД читает как часть первой строки. Сохраните файл "
             "как обычный текст: в кодировке ASCII или UTF-8 без BOM";
  return "";
}

constexpr const char* kSettingsRule =
    "Правило: настройки СУБД программа пишет сама и из firebird.conf установки берет только те, что знает, проверив их "
    "значения";

std::string Unreadable(const std::string& path, int err) {
  return "Файл " + path + " не читается: " + os::ErrorText(err) + ". Исправьте это или установите программу заново. " +
         kSettingsRule + ".";
}

}  // namespace

void WriteConfiguration(wire::Setup& decided) {
  decided.firebirdConf =
      "# The engine of one process of the library Rovlak: written for it alone.\n"
      "DatabaseAccess = None\nUdfAccess = None\nExternalFileAccess = None\n";
  decided.pluginsConf = "# No plug-in beyond the engine's own.\n";
  decided.databasesConf = std::string(wire::kDatabaseAlias) + " = $(root)/" + wire::kDatabaseAlias + "\n" +
                          wire::kCopyAlias + " = $(root)/" + wire::kCopyAlias + "\n";
}

std::string TakeSettings(int folder, const std::string& path, wire::Setup& decided) {
  const int fd = ::openat(folder, "firebird.conf", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return "";
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = fd < 0 ? errno : os::kNotRegularFile;
    if (fd >= 0) ::close(fd);
    return Unreadable(path, err);
  }
  std::map<std::string, std::string> taken;
  std::string pending, refused;
  int number = 0;
  const std::unique_ptr<char[]> buffer(new char[os::kChunk]);
  for (bool more = true; more && refused.empty();) {
    const ssize_t n = ::read(fd, buffer.get(), os::kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      refused = Unreadable(path, errno);
      break;
    }
    more = n > 0;
    pending.append(buffer.get(), static_cast<std::size_t>(n));
    std::size_t from = 0;
    for (std::size_t end; refused.empty() && ((end = pending.find('\n', from)) != std::string::npos || !more);) {
      if (end == std::string::npos) end = pending.size();
      ++number;
      const std::string line = pending.substr(from, end - from);
      std::string why = number == 1 ? Marked(line) : "";
      if (why.empty()) why = Line(line, taken);
      if (!why.empty())
        refused = "Файл " + path + ", строка " + std::to_string(number) + ", " + why + ". " + kSettingsRule + ".";
      from = end + 1;
      if (end == pending.size()) break;
    }
    pending.erase(0, std::min(from, pending.size()));
  }
  ::close(fd);
  for (const auto& [key, value] : taken) decided.firebirdConf += key + " = " + value + "\n";
  return refused;
}

void LinkCode(const std::string& folder, const WalkedCode& walked, wire::Setup& decided) {
  auto add = [&decided](const std::string& name, const std::string& target) {
    for (auto* list : {&decided.links, &decided.copies})
      std::erase_if(*list, [&name](const auto& link) { return link.first == name; });
    (name.starts_with("intl/") ? decided.copies : decided.links).emplace_back(name, target);
  };
  if (walked.files.count(folder + "/firebird.msg") != 0) add("firebird.msg", folder + "/firebird.msg");
  for (const char* code : kLinkedCode) {
    const auto listed = walked.names.find(folder + "/" + code);
    if (listed == walked.names.end()) continue;
    for (const std::string& name : listed->second)
      if (name.ends_with(".so") && Plain(name) && name.find('/') == std::string::npos)
        add(std::string(code) + "/" + name, folder + "/" + code + "/" + name);
  }
}

bool Plain(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("/._-", c) != nullptr;
  });
}

}  // namespace rovlak::db
