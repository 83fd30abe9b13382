#include "platform/ini/ini.h"

#include "platform/os/os.h"
#include "platform/text/text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace rovlak::ini {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct Line {
  std::string text;
  std::string eol;  // "\r\n", "\n" or "" for a last line without one
};

struct Document {
  bool bom = false;
  std::vector<Line> lines;
  std::string eol = "\r\n";  // for lines we add
};

// A FIFO or a device in the settings file's place is never opened (it could block every read or
// never end): it reads as a file that cannot be read.
std::optional<std::string> ReadAll(const std::string& path) {
  try {
    return os::ReadFileBytes(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Document Parse(std::string_view bytes) {
  Document doc;
  if (text::IsUtf8Bom(bytes)) {
    doc.bom = true;
    bytes.remove_prefix(kBom.size());
  }
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    Line line;
    if (nl == std::string_view::npos) {
      line.text = std::string(bytes);
      bytes = {};
    } else {
      const bool cr = nl > 0 && bytes[nl - 1] == '\r';
      line.text = std::string(bytes.substr(0, cr ? nl - 1 : nl));
      line.eol = cr ? "\r\n" : "\n";
      bytes.remove_prefix(nl + 1);
    }
    doc.lines.push_back(std::move(line));
  }
  if (!doc.lines.empty() && !doc.lines.front().eol.empty()) doc.eol = doc.lines.front().eol;
  return doc;
}

std::string Serialize(const Document& doc) {
  std::string out = doc.bom ? std::string(kBom) : std::string();
  for (const Line& l : doc.lines) out += l.text + l.eol;
  return out;
}

std::string NameKey(std::string_view name) { return text::UpperCase(text::Trim(name)); }

// The section name of a "[name]" line.
std::optional<std::string> SectionOf(const std::string& line) {
  const std::string t = text::TrimLeft(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  const std::size_t close = t.find(']');
  return t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

// Index of the first line after the header of the section, and one past its last line.
std::optional<std::pair<std::size_t, std::size_t>> FindSection(const Document& doc, std::string_view section) {
  const std::string want = NameKey(section);
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    const auto name = SectionOf(doc.lines[i].text);
    if (!name || NameKey(*name) != want) continue;
    std::size_t end = i + 1;
    while (end < doc.lines.size() && !SectionOf(doc.lines[end].text)) ++end;
    return std::pair{i + 1, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> FindKey(const Document& doc, std::pair<std::size_t, std::size_t> range,
                                   std::string_view key) {
  const std::string want = NameKey(key);
  for (std::size_t i = range.first; i < range.second; ++i) {
    const std::string& t = doc.lines[i].text;
    const std::size_t eq = t.find('=');
    if (eq != std::string::npos && NameKey(std::string_view(t).substr(0, eq)) == want) return i;
  }
  return std::nullopt;
}

// A line break inside a name or value would start a new line of the file on the next read.
std::string OneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

std::runtime_error WriteError(const std::string& path, int err) {
  return std::runtime_error("Не удалось записать файл " + path + ": " + os::ErrorText(err));
}

// Replaces the file `name` of the folder open as `dir` in one step, so that no reader ever sees half
// of it; `shown` is what messages name it by.
void ReplaceBeneath(int dir, const std::string& name, const std::string& shown, const std::string& content) {
  struct stat st {};
  const bool existed = ::fstatat(dir, name.c_str(), &st, 0) == 0;
  if (existed && !S_ISREG(st.st_mode)) throw WriteError(shown, S_ISDIR(st.st_mode) ? EISDIR : os::kNotRegularFile);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    tmp = name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    // A file written anew is its owner's to write, whatever a umask of 002 lets the group (a settings
    // file of the application folder that others may write is one the library refuses).
    fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? (st.st_mode & 07777) : 0644);
    if (fd < 0 && (errno != EEXIST || attempt > 100)) throw WriteError(shown, errno);
  }
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      ::unlinkat(dir, tmp.c_str(), 0);
      throw WriteError(shown, err);
    }
    done += static_cast<std::size_t>(n);
  }
  // The file keeps its owner and group where this user may give them (root, or a member of the
  // group): a settings file of a group's installation stays the group's, whoever wrote it last.
  if (existed && ::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
  }
  if (existed) ::fchmod(fd, st.st_mode & 07777);
  if (::close(fd) != 0 || ::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir, tmp.c_str(), 0);
    throw WriteError(shown, err);
  }
}

// The same for a settings file that is a link (or a name that is no plain one): written where its
// path leads, as the user who made the link meant.
void ReplaceFile(const std::string& path, const std::string& content) {
  std::string target = path;
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  const os::Folder folder(os::ExtractFileDir(target));
  if (folder.Fd() < 0) throw WriteError(path, folder.Error());
  ReplaceBeneath(folder.Fd(), os::ExtractFileName(target), path, content);
}

// Reads and rewrites are serialised so that two writers do not lose an update: threads by the mutex,
// and every writer of the folder, whichever process or copy of this layer it runs in (the program,
// its window and the library each write Check.ini), by a lock on the file's folder. Where the folder
// takes no lock (it cannot be read, or its file system has none), the mutex alone serves.
std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}

class FolderLock {
 public:
  // The folder held open for the whole write: its lock, and the file read and replaced beneath it.
  explicit FolderLock(const std::string& file) : folder_(os::ExtractFileDir(file)) {
    while (folder_.Fd() >= 0 && ::flock(folder_.Fd(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  const os::Folder& Folder() const { return folder_; }

 private:
  os::Folder folder_;  // closed with the lock
};

std::optional<long long> ParseInteger(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with("$")) {
    base = 16;
    s.remove_prefix(1);
  } else if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  unsigned long long v = 0;
  for (const char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * base + d;
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  long long r;
  if (base == 16) r = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));  // "$FFFFFFFF" is -1
  else r = static_cast<long long>(v);
  r = negative ? -r : r;
  if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max()) return std::nullopt;
  return r;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

IniFile IniFile::ReadOnce(std::string path) {
  IniFile file(std::move(path));
  file.held_ = ReadAll(file.path_);
  file.once_ = true;
  return file;
}

IniFile IniFile::ReadOnce(std::string path, int fd) {
  IniFile file(std::move(path));
  std::string bytes;
  if (fd >= 0 && os::ReadOpenedFile(fd, std::numeric_limits<std::uint64_t>::max(), bytes) == 0) file.held_ = std::move(bytes);
  file.once_ = true;
  return file;
}

std::optional<std::string> IniFile::Bytes() const { return once_ ? held_ : ReadAll(path_); }

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  const auto bytes = Bytes();
  if (!bytes) return std::string(defaultValue);
  const Document doc = Parse(*bytes);
  const auto range = FindSection(doc, section);
  if (!range) return std::string(defaultValue);
  const auto at = FindKey(doc, *range, key);
  if (!at) return std::string(defaultValue);
  const std::string& t = doc.lines[*at].text;
  std::string value = text::Trim(std::string_view(t).substr(t.find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const auto v = ParseInteger(ReadString(section, key, ""));
  return v ? static_cast<int>(*v) : defaultValue;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string sectionName = text::Trim(OneLine(section));
  const std::string keyName = text::Trim(OneLine(key));
  const std::string val = OneLine(value);

  std::lock_guard lock(WriteMutex());
  const FolderLock folderLock(path_);
  const os::Folder& folder = folderLock.Folder();
  // A plain file (or none) is read and replaced beneath the folder locked; a link as its path leads.
  const std::string name = os::ExtractFileName(path_);
  struct stat st {};
  const bool beneath = folder.Fd() >= 0 && !name.empty() && name != "." && name != ".." &&
                       !(::fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode));
  std::string before;
  if (!beneath) before = ReadAll(path_).value_or(std::string());
  else if (folder.Read(name, std::numeric_limits<std::uint64_t>::max(), before) != 0) before.clear();
  Document doc = Parse(before);
  auto newLine = [&](std::string t) { return Line{std::move(t), doc.eol}; };

  if (const auto range = FindSection(doc, sectionName)) {
    if (const auto at = FindKey(doc, *range, keyName)) {
      std::string& t = doc.lines[*at].text;
      t = t.substr(0, t.find('=') + 1) + val;
    } else {
      // After the section's last entry, ahead of the blank lines that part it from the next one.
      std::size_t pos = range->second;
      while (pos > range->first && text::Trim(doc.lines[pos - 1].text).empty()) --pos;
      if (doc.lines[pos - 1].eol.empty()) doc.lines[pos - 1].eol = doc.eol;
      doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(pos), newLine(keyName + "=" + val));
    }
  } else {
    if (!doc.lines.empty() && doc.lines.back().eol.empty()) doc.lines.back().eol = doc.eol;
    doc.lines.push_back(newLine("[" + sectionName + "]"));
    doc.lines.push_back(newLine(keyName + "=" + val));
  }
  const std::string after = Serialize(doc);
  if (after != before) {
    if (beneath) ReplaceBeneath(folder.Fd(), name, path_, after);
    else ReplaceFile(path_, after);
  }
  if (once_) held_ = after;
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace rovlak::ini
