#include "platform/os/os.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace rovlak::os {

std::string ErrorText(int err) {
  switch (err) {
    case ENOENT: return "нет такого файла или папки";
    case EACCES:
    case EPERM: return "отказано в доступе";
    case EROFS: return "файловая система доступна только для чтения";
    case ENOSPC: return "на диске не осталось места";
    case EDQUOT: return "превышена дисковая квота";
    case ENOTDIR: return "часть пути не является папкой";
    case EISDIR: return "это папка, а не файл";
    case EEXIST: return "файл уже существует";
    case ENAMETOOLONG: return "слишком длинное имя файла";
    case ELOOP: return "слишком много символьных ссылок в пути";
    case EMFILE:
    case ENFILE: return "открыто слишком много файлов";
    case EBUSY:
    case ETXTBSY: return "файл занят";
    case EFBIG: return "файл слишком велик";
    case ENOMEM: return "недостаточно памяти";
    case EIO: return "ошибка ввода-вывода";
    default: return "системная ошибка " + std::to_string(err);
  }
}

namespace {

std::mutex g_overrideMutex;
std::optional<std::string> g_moduleDirOverride;

std::string RealPath(const std::string& path) {
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    std::string r(resolved);
    std::free(resolved);
    return r;
  }
  return path;
}

std::string FindModuleDir() {
  Dl_info info{};
  link_map* map = nullptr;
  std::string file;
  if (::dladdr1(reinterpret_cast<void*>(&FindModuleDir), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) != 0 && map && map->l_name && map->l_name[0] != '\0') {
    file = map->l_name;
  } else {
    file = "/proc/self/exe";  // the code is in the main program, whose link-map name is empty
  }
  return ExtractFileDir(RealPath(file));
}

std::runtime_error FileError(const char* what, const std::string& path, int err) {
  return std::runtime_error(std::string(what) + " " + path + ": " + ErrorText(err));
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string Guid() {
  uuid_t id;
  ::uuid_generate(id);
  char buf[37];
  ::uuid_unparse_upper(id, buf);
  return buf;
}

}  // namespace

std::string ModuleDir() {
  {
    std::lock_guard lock(g_overrideMutex);
    if (g_moduleDirOverride) return *g_moduleDirOverride;
  }
  static const std::string dir = FindModuleDir();
  return dir;
}

void SetModuleDirForTesting(std::string path) {
  std::lock_guard lock(g_overrideMutex);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) g_moduleDirOverride.reset();
  else g_moduleDirOverride = std::move(path);
}

std::string NewGuid() { return "{" + Guid() + "}"; }
std::string NewGuidBare() { return Guid(); }

bool AppendLine(const std::string& path, std::string_view utf8Line) noexcept {
  try {
    const std::string bytes = text::ToCp1251(utf8Line) + "\r\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // One write call, so lines appended by two processes at once do not interleave.
    const bool ok = WriteAll(fd, bytes);
    return ::close(fd) == 0 && ok;
  } catch (...) {
    return false;
  }
}

// Protocols run to tens of megabytes: the text is converted and written a piece at a time, each
// piece ending after a line feed (so that no character is split), and the whole text is never
// copied.
Cp1251Writer::Cp1251Writer(std::string path, text::Unmappable unmappable)
    : path_(std::move(path)), unmappable_(unmappable) {}

Cp1251Writer::~Cp1251Writer() {
  if (fd_ < 0) return;
  Flush();
  ::close(fd_);
}

void Cp1251Writer::Write(std::string_view utf8) {
  constexpr std::size_t kPiece = 1 << 16;
  for (std::size_t from = 0; from < utf8.size();) {
    std::size_t to = utf8.find('\n', std::min(from + kPiece, utf8.size()) - 1);
    to = to == std::string_view::npos ? utf8.size() : to + 1;
    converted_ = text::ToCp1251(utf8.substr(from, to - from), unmappable_);
    Put(converted_);
    from = to;
  }
}

// The byte the code page leaves undefined goes out as the character U+0098 it stands for would.
void Cp1251Writer::WriteCp1251(std::string_view bytes) {
  for (std::size_t at; (at = bytes.find('\x98')) != std::string_view::npos; bytes.remove_prefix(at + 1)) {
    Put(bytes.substr(0, at));
    Put(text::ToCp1251("\xC2\x98", unmappable_));
  }
  Put(bytes);
}

// A bare LF gains its CR here, where the text is already in windows-1251: both keep CR and LF as
// the same single bytes.
void Cp1251Writer::Put(std::string_view cp1251) {
  constexpr std::size_t kBuffer = 1 << 16;
  // Lines are copied whole; only each LF is looked at.
  for (std::size_t from = 0; from < cp1251.size();) {
    const std::size_t lf = cp1251.find('\n', from);
    const std::size_t end = lf == std::string_view::npos ? cp1251.size() : lf;
    if (end > from) {
      buffer_.append(cp1251.substr(from, end - from));
      lastCr_ = cp1251[end - 1] == '\r';
    }
    if (lf == std::string_view::npos) break;
    if (!lastCr_) buffer_ += '\r';
    buffer_ += '\n';
    lastCr_ = false;
    from = lf + 1;
  }
  if (buffer_.size() >= kBuffer) Flush();
}

void Cp1251Writer::Flush() {
  if (fd_ < 0 && error_ == 0) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) error_ = errno;
  }
  if (fd_ >= 0 && error_ == 0 && !buffer_.empty() && !WriteAll(fd_, buffer_)) error_ = errno != 0 ? errno : EIO;
  buffer_.clear();
}

void Cp1251Writer::Close() {
  Flush();
  if (fd_ < 0) throw FileError("Не удалось создать файл", path_, error_);
  const int fd = fd_;
  fd_ = -1;
  const bool closed = ::close(fd) == 0;
  if (error_ != 0 || !closed) throw FileError("Не удалось записать файл", path_, error_ != 0 ? error_ : errno);
}

void WriteTextFileCp1251(const std::string& path, std::string_view utf8Text, text::Unmappable unmappable) {
  Cp1251Writer file(path, unmappable);
  file.Write(utf8Text);
  file.Close();
}

std::string ReadFileBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError("Не удалось открыть файл", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw FileError("Не удалось прочитать файл", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExtractFileDir(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string ExtractFileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace rovlak::os
