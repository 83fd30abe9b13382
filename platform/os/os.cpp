#include "platform/os/os.h"
#include "platform/os/control_groups.h"
#include "platform/os/file_systems.h"
#include "platform/os/held_files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace rovlak::os {

FileError::FileError(const char* what, const std::string& path, int err)
    : std::runtime_error(std::string(what) + " " + path + ": " + ErrorText(err)), err_(err) {}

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
    case ESTALE: return "файл или папка заменены, пока их открывали";
    case kNotRegularFile: return "это не обычный файл (устройство, канал или сокет)";
    case kOutsideFolder: return "ссылка ведет за пределы папки";
    case kNameRefused: return "файловая система папки не принимает такое имя файла";
    default: return "системная ошибка " + std::to_string(err);
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  bool socket = true;
  while (!bytes.empty()) {
    // A peer that is gone is an answer, not a SIGPIPE for whoever hosts this end.
    ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
    if (n < 0 && socket && errno == ENOTSOCK) socket = false;
    if (!socket) n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

std::string Guid() {
  uuid_t id;
  ::uuid_generate(id);
  char buf[37];
  ::uuid_unparse_upper(id, buf);
  return buf;
}

}  // namespace

std::string NewGuid() { return "{" + Guid() + "}"; }
std::string NewGuidBare() { return Guid(); }

// Protocols run to tens of megabytes: the text is converted and written a piece at a time, each
// piece ending after a line feed (so that no character is split), and the whole text is never
// copied.
Cp1251Writer::Cp1251Writer(std::string path, text::Unmappable unmappable)
    : path_(std::move(path)), unmappable_(unmappable) {}

Cp1251Writer::Cp1251Writer(NewFile& file, text::Unmappable unmappable)
    : path_(file.Path()), unmappable_(unmappable), fd_(file.Fd()), ownsFd_(false) {}

Cp1251Writer::~Cp1251Writer() {
  if (fd_ < 0) return;
  Flush();
  if (ownsFd_) ::close(fd_);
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
  if (fd_ >= 0 && error_ == 0 && !buffer_.empty() && !WriteAll(fd_, buffer_)) error_ = FullDiscOr(fd_, errno != 0 ? errno : EIO);
  buffer_.clear();
}

void Cp1251Writer::Close() {
  Flush();
  if (fd_ < 0) throw FileError("Не удалось создать файл", path_, error_);
  const int fd = fd_;
  fd_ = -1;
  const bool closed = !ownsFd_ || ::close(fd) == 0;
  if (error_ != 0 || !closed) throw FileError("Не удалось записать файл", path_, error_ != 0 ? error_ : errno);
}

void WriteTextFileCp1251(const std::string& path, std::string_view utf8Text, text::Unmappable unmappable) {
  Cp1251Writer file(path, unmappable);
  file.Write(utf8Text);
  file.Close();
}

bool CopyAll(int from, int to) {
  const std::unique_ptr<char[]> buf(new char[kChunk]);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(from, buf.get(), kChunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, std::string_view(buf.get(), static_cast<std::size_t>(n)))) return false;
    at += n;
  }
}

namespace {

std::atomic<bool> g_openat2{true};

// How often a look at a name is repeated when the name changed under it.
constexpr int kRaces = 100;
// How many links one name may lead through, as the kernel allows.
constexpr int kMaxLinks = 40;

// A name of an entry of the folder itself: nothing that a walk would take elsewhere.
bool BareName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool SameInode(int a, int b) {
  struct stat x {}, y {};
  return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The names of a path in order; one that ends in "/" asks for a folder, and ends in ".".
void PutNames(std::string_view path, std::deque<std::string>& names) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  if (!path.empty() && path.back() == '/') parts.emplace_back(".");
  names.insert(names.begin(), parts.begin(), parts.end());
}

// What an absolute link's target names beneath the folder `root`, relative to it; nothing when it
// leads elsewhere. Each folder on the target's way is compared with the folder itself, never read:
// what is opened is then walked to beneath `root`, one name at a time.
std::optional<std::string> BeneathPart(int root, const std::string& target) {
  for (std::size_t end = target.size();; --end) {
    if (end == target.size() || target[end] == '/') {
      const std::string prefix = end == 0 ? "/" : target.substr(0, end);
      const int fd = ::open(prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      const bool same = fd >= 0 && SameInode(fd, root);
      if (fd >= 0) ::close(fd);
      if (same) return end == target.size() ? std::string(".") : target.substr(end + 1);
    }
    if (end == 0) return std::nullopt;
  }
}

// Opens `path` beneath the folder `root` as openat2's RESOLVE_BENEATH resolves it, by hand: one name
// at a time, none followed by the kernel; a link's target is walked from the folder that holds the
// link, ".." never above `root`, and an absolute target only where it names a place beneath `root`
// (which openat2 refuses to tell). -1 with errno; EXDEV for a way out.
int WalkBeneath(int root, const std::string& path, int flags) {
  std::vector<int> folders;  // opened on the way below root, the deepest last
  const auto here = [&] { return folders.empty() ? root : folders.back(); };
  const auto fail = [&](int err) {
    for (const int fd : folders) ::close(fd);
    errno = err;
    return -1;
  };
  std::deque<std::string> names;
  PutNames(path, names);
  if (names.empty()) names.emplace_back(".");
  for (int links = 0, races = 0; !names.empty();) {
    const std::string name = std::move(names.front());
    names.pop_front();
    const bool last = names.empty();
    if (name == "." && !last) continue;
    if (name == "..") {
      if (folders.empty()) return fail(EXDEV);
      ::close(folders.back());
      folders.pop_back();
      if (last) names.emplace_back(".");
      continue;
    }
    const int fd = ::openat(here(), name.c_str(), (last ? flags : O_PATH) | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 && errno != ELOOP) return fail(errno);
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (fd >= 0 && !S_ISLNK(st.st_mode)) {
      if (last) {
        for (const int f : folders) ::close(f);
        return fd;
      }
      if (!S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(ENOTDIR);
      }
      folders.push_back(fd);
      continue;
    }
    if (fd >= 0) ::close(fd);  // O_PATH opens a link itself
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(here(), name.c_str(), target, sizeof target);
    if (n < 0 || n >= static_cast<ssize_t>(sizeof target)) {
      // The link was swapped for a file (EINVAL) or taken away since it was opened: look again.
      if (n < 0 && (errno == EINVAL || errno == ENOENT) && ++races < kRaces) {
        names.push_front(name);
        continue;
      }
      return fail(n < 0 ? errno : ENAMETOOLONG);
    }
    if (++links > kMaxLinks) return fail(ELOOP);
    std::string to(target, static_cast<std::size_t>(n));
    if (to.starts_with('/')) {
      std::optional<std::string> beneath = BeneathPart(root, to);
      if (!beneath) return fail(EXDEV);
      for (const int f : folders) ::close(f);
      folders.clear();
      to = std::move(*beneath);
    }
    const std::size_t before = names.size();
    PutNames(to, names);
    if (names.size() == before) names.emplace_front(".");
  }
  return fail(ENOENT);
}

// The one way a name beneath a folder is opened: the same result on every kernel and under every
// filter. -1 with errno; kOutsideFolder for a way out.
int OpenBeneath(int dirFd, const std::string& path, int flags) {
  if (g_openat2) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    // EAGAIN: a rename elsewhere raced the walk, and the kernel asks for another.
    for (int race = 0; race < kRaces; ++race) {
      fd = ::syscall(SYS_openat2, dirFd, path.c_str(), &how, sizeof how);
      if (fd >= 0 || errno != EAGAIN) break;
    }
    if (fd >= 0) return static_cast<int>(fd);
    switch (errno) {
      // The name's own answer, which the walk would give too.
      case ENOENT:
      case ENOTDIR:
      case ELOOP:
      case EISDIR:
      case ENAMETOOLONG:
      case ENXIO:
      case EMFILE:
      case ENFILE:
      case ENOMEM:
      case EAGAIN:
        return -1;
      default:
        // EXDEV: a link out, or an absolute one, which openat2 never follows; the walk tells which.
        // Anything else may be a sandbox's or an old kernel's answer to the call (ENOSYS, EPERM,
        // EACCES, EINVAL, EOPNOTSUPP, E2BIG), not the name's: the walk gives the name's own.
        break;
    }
  }
  return WalkBeneath(dirFd, path, flags);
}

// 0 when the opened file is a regular one no larger than maxBytes, else the reason.
int RegularWithin(int fd, std::uint64_t maxBytes, struct stat& st) {
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return EFBIG;
  return 0;
}

// The opened file read whole when it is a regular one no larger than maxBytes.
int ReadOpened(int fd, std::uint64_t maxBytes, std::string& bytes) {
  bytes.clear();
  struct stat st {};
  int err = RegularWithin(fd, maxBytes, st);
  if (err == 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  const std::unique_ptr<char[]> buf(new char[kChunk]);
  while (err == 0) {
    const ssize_t n = ::read(fd, buf.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    // A file that grows while it is read stops at the limit all the same.
    if (n < 0) err = errno;
    else if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) err = EFBIG;
    if (n <= 0 || err != 0) break;
    bytes.append(buf.get(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (err != 0) bytes.clear();
  return err;
}

}  // namespace

void UseOpenat2ForTesting(bool use) { g_openat2 = use; }

int ReadOpenedFile(int fd, std::uint64_t maxBytes, std::string& bytes) { return ReadOpened(fd, maxBytes, bytes); }

namespace {

// The folder `path` leads to from `at` (AT_FDCWD or a folder's descriptor).
int OpenFolder(int at, const std::string& path, int& error) {
  const char* name = path.empty() ? "." : path.c_str();
  int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder the user may pass through but not list still leads to the files named in it.
  if (fd < 0 && errno == EACCES) fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  error = fd < 0 ? errno : 0;
  return fd;
}

}  // namespace

Folder::Folder(const std::string& path) : path_(path) { fd_ = OpenFolder(AT_FDCWD, path, error_); }

Folder::Folder(std::string path, int error) : path_(std::move(path)), error_(error) {}

Folder::Folder(const Folder& base, const std::string& beneath, std::string path) : path_(std::move(path)) {
  if (base.fd_ < 0) error_ = base.error_;
  else fd_ = OpenFolder(base.fd_, beneath, error_);
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> Folder::Names(int* error) const {
  std::vector<std::string> names;
  if (fd_ < 0) {
    if (error) *error = error_;
    return names;
  }
  // Only the names: what each is, is looked at beneath the folder where it matters.
  for (DirEntry& e : ListEntries(fd_, error)) names.push_back(std::move(e.name));
  return names;
}

bool Folder::Has(const std::string& name) const {
  struct stat st {};
  return fd_ >= 0 && BareName(name) && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Folder::SameAs(const Folder& other) const {
  return fd_ >= 0 && other.fd_ >= 0 && SameInode(fd_, other.fd_);
}

FileKind Folder::KindOf(const std::string& name) const {
  if (fd_ < 0 || !BareName(name)) return FileKind::None;
  const int fd = OpenBeneath(fd_, name, O_PATH);
  struct stat st {};
  if (fd >= 0) {
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!known || S_ISDIR(st.st_mode)) return FileKind::None;
    return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
  }
  if (errno != kOutsideFolder) return FileKind::None;
  // Only what it is, never what it holds: a device or a FIFO, wherever it is, is named as such, and
  // a link out to a file as a link, so that a file the user sees there is never taken for missing.
  if (::fstatat(fd_, name.c_str(), &st, 0) != 0) return FileKind::Outside;
  if (S_ISDIR(st.st_mode)) return FileKind::None;
  return S_ISREG(st.st_mode) ? FileKind::Outside : FileKind::Other;
}

int Folder::Read(const std::string& name, std::uint64_t maxBytes, std::string& bytes) const {
  bytes.clear();
  const int fd = Open(name, maxBytes);
  return fd < 0 ? errno : ReadOpened(fd, maxBytes, bytes);
}

int Folder::Open(const std::string& name, std::uint64_t maxBytes) const {
  if (fd_ < 0) {
    errno = error_;
    return -1;
  }
  // A path would be walked by the kernel, which follows every link on the way but the last.
  if (!BareName(name)) {
    errno = ENOENT;
    return -1;
  }
  // Whatever the name leads to now, nothing but a regular file is read: a FIFO opens at once without
  // waiting for a writer, and is never read.
  const int fd = OpenBeneath(fd_, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (const int err = RegularWithin(fd, maxBytes, st); err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

namespace {

bool SameFile(const struct stat& a, int fd) {
  struct stat b {};
  return ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool Folder::Holds(const std::string& name, int fd) const {
  if (fd_ < 0 || fd < 0 || !BareName(name)) return false;
  const int at = OpenBeneath(fd_, name, O_PATH);
  if (at < 0) return false;
  struct stat st {};
  const bool same = ::fstat(at, &st) == 0 && SameFile(st, fd);
  ::close(at);
  return same;
}

int Folder::ListError() const {
  // A folder that opens may still fail while it is read: only a whole listing tells.
  int error = 0;
  Names(&error);
  return error;
}

std::string Folder::ListedName(const std::string& name) const {
  struct stat entry {}, other {};
  if (fd_ < 0 || !BareName(name) || ::fstatat(fd_, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return {};
  // A file system that tells the spellings of a name apart finds the listing's own alone: one look
  // at another spelling spares a listing of a large folder.
  const std::string lower = text::LowerCase(name);
  const std::string swapped = lower != name ? lower : text::UpperCase(name);
  if (swapped == name || ::fstatat(fd_, swapped.c_str(), &other, AT_SYMLINK_NOFOLLOW) != 0) return name;
  int error = 0;
  const std::vector<std::string> names = Names(&error);
  if (error != 0 || std::binary_search(names.begin(), names.end(), name)) return name;
  const std::string upper = text::UpperCase(name);
  std::vector<const std::string*> byCase, rest;
  for (const std::string& n : names) (text::UpperCase(n) == upper ? byCase : rest).push_back(&n);
  for (const auto* group : {&byCase, &rest}) {
    for (const std::string* n : *group) {
      struct stat st {};
      if (::fstatat(fd_, n->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == entry.st_dev &&
          st.st_ino == entry.st_ino)
        return *n;
    }
  }
  return byCase.size() == 1 ? *byCase.front() : name;
}

namespace {

// The names of a path that change where it leads: "." and empty names (of "//" and a final "/") go.
std::vector<std::string> PathNames(const std::string& path) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at && path.compare(at, end - at, ".") != 0) names.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

std::string JoinNames(std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to) {
  std::string path;
  for (auto n = from; n != to; ++n) path += (path.empty() ? "" : "/") + *n;
  return path;
}

}  // namespace

namespace {

// How two paths are opened as they are walked: the part both name once (none where one is relative
// and the other absolute), and what follows of each beneath it, so that two opens never meet two
// folders where the paths share a name.
struct Spelling {
  bool apart = false;
  std::string base, restA, restB;
};

Spelling SpellingOf(const std::string& first, const std::string& second) {
  const bool absolute = first.starts_with('/');
  if (absolute != second.starts_with('/')) return {true, "", first, second};
  const std::vector<std::string> a = PathNames(first), b = PathNames(second);
  const auto [endA, endB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  const std::string common = JoinNames(a.begin(), endA);
  return {false, absolute ? "/" + common : common.empty() ? "." : common, JoinNames(endA, a.end()),
          JoinNames(endB, b.end())};
}

// Two paths that met two folders are taken for two once this many tries in a row met the same two.
// A try opens the first, the second, the second again and the first again: a user who renames a
// folder on the way makes its opens disagree, however his renames fall between them. So many tries
// without that leave both unopened.
constexpr int kAgreeingTries = 3, kTries = 16;

}  // namespace

FolderPair OpenFolders(const std::string& first, const std::string& second) {
  const Spelling s = SpellingOf(first, second);
  FolderPair two;
  int agreeing = 0;
  for (int tries = 0; tries < kTries; ++tries) {
    const Folder base(s.apart ? "/" : s.base);
    const auto open = [&](const std::string& rest, const std::string& path) {
      return s.apart ? std::make_shared<const Folder>(path) : std::make_shared<const Folder>(base, rest, path);
    };
    if (!s.apart && s.restA == s.restB) {
      auto one = open(s.restA, first);
      return {one, one};
    }
    // Every other try the other way round, so that renames that keep step with the opens of one
    // order fall apart in the other.
    std::shared_ptr<const Folder> a1, b1, a2, b2;
    if (tries % 2 == 0) {
      a1 = open(s.restA, first);
      b1 = open(s.restB, second);
      b2 = open(s.restB, second);
      a2 = open(s.restA, first);
    } else {
      b1 = open(s.restB, second);
      a1 = open(s.restA, first);
      a2 = open(s.restA, first);
      b2 = open(s.restB, second);
    }
    if (a1->Fd() < 0 || b1->Fd() < 0) return {a1, b1};
    // Spellings that lead to one folder another way (a link, "..", a relative and an absolute path)
    // are its one descriptor; so are two that met it at any of their opens.
    for (const auto& [x, y] : {std::pair{a1, b1}, {a1, b2}, {a2, b1}, {a2, b2}})
      if (x->Fd() >= 0 && y->Fd() >= 0 && x->SameAs(*y)) return {x, x};
    // Two folders, or one renamed between the opens: each path must lead again to the folder it gave.
    const bool same = a1->SameAs(*a2) && b1->SameAs(*b2);
    if (same && agreeing > 0 && a1->SameAs(*two.first) && b1->SameAs(*two.second)) {
      if (++agreeing == kAgreeingTries) return two;
    } else if (same) {
      two = {a1, b1};
      agreeing = 1;
    } else {
      agreeing = 0;
    }
  }
  return {std::make_shared<const Folder>(first, ESTALE), std::make_shared<const Folder>(second, ESTALE)};
}

int OpenRegularFile(const std::string& path, std::uint64_t maxBytes) {
  // A FIFO would block the open and a device may act on it, so nothing but a regular file is
  // opened; the test is repeated on what was opened, in case the name changed in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (const int err = RegularWithin(fd, maxBytes, st); err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::string ReadFileBytes(const std::string& path, std::uint64_t maxBytes) {
  std::string out;
  const int fd = OpenRegularFile(path, maxBytes);
  if (fd < 0) throw FileError("Не удалось открыть файл", path, errno);
  if (const int err = ReadOpened(fd, maxBytes, out); err != 0) throw FileError("Не удалось прочитать файл", path, err);
  return out;
}

namespace {

std::atomic<std::uint64_t> g_memoryForTesting{0};

}  // namespace

void SetMemoryAvailableForTesting(std::uint64_t bytes) { g_memoryForTesting = bytes; }

std::uint64_t MemoryAvailable() { return MemoryLeft().bytes; }

MemoryRoom MemoryLeft() {
  if (const std::uint64_t forced = g_memoryForTesting.load()) return {forced, MemoryBound::Machine};
  MemoryRoom least{UINT64_MAX, MemoryBound::Machine};
  if (const auto kib = NumberIn("/proc/meminfo", "MemAvailable:")) least.bytes = *kib * 1024;
  // Every control group from the process's own up to the root may limit it: the unified hierarchy's
  // (cgroup v2) and the memory controller's of the older one. A group's usage counts the files it
  // has read, active or not, and the kernel's caches of them: the group gives them back before it
  // runs short, so they count as free.
  for (const GroupFolder& g : ControlGroupsOf("memory")) {
    const auto max = NumberIn(g.dir + (g.unified ? "/memory.max" : "/memory.limit_in_bytes"));
    auto current = NumberIn(g.dir + (g.unified ? "/memory.current" : "/memory.usage_in_bytes"));
    if (!max || !current) continue;
    static const std::vector<const char*> unifiedFreeable{"active_file ", "inactive_file ", "slab_reclaimable "},
        olderFreeable{"total_active_file ", "total_inactive_file "};
    for (const char* key : g.unified ? unifiedFreeable : olderFreeable)
      if (const auto freeable = NumberIn(g.dir + "/memory.stat", key)) *current -= std::min(*current, *freeable);
    const std::uint64_t left = *max > *current ? *max - *current : 0;
    if (left < least.bytes) least = {left, MemoryBound::ControlGroup, *max};
  }
  if (const MemoryRoom space = AddressSpaceRoom(); space.bytes < least.bytes) least = space;
  return least;
}

MemoryRoom AddressSpaceRoom() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return {UINT64_MAX, MemoryBound::AddressSpace};
  return {AddressSpaceLeft(), MemoryBound::AddressSpace, limit.rlim_cur};
}

std::uint64_t AddressSpaceLeft() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  const auto pages = NumberIn("/proc/thread-self/statm");
  const std::uint64_t used = pages ? *pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

namespace {

// What was needed is shown rounded up and what was there rounded down: a need of a few bytes more
// than what is left never reads as fitting.
std::string Mib(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }
std::string MibDown(std::uint64_t bytes) { return std::to_string(bytes >> 20); }

// Under a limit of the process or its group, that limit and what to raise it to at least (`raiseTo`
// bytes); closing other programs helps only where the machine's memory ran short.
std::string Advice(const MemoryRoom& room, std::uint64_t raiseTo) {
  switch (room.bound) {
    case MemoryBound::AddressSpace:
      return " Процессу задан предел адресного пространства " + MibDown(room.limit) +
             " МБ (ulimit -v): увеличьте его хотя бы до " + Mib(raiseTo) + " МБ или проверьте файл без этого предела.";
    case MemoryBound::ControlGroup:
      return " Процесс работает в группе с пределом памяти " + MibDown(room.limit) +
             " МБ (cgroup): увеличьте этот предел хотя бы до " + Mib(raiseTo) + " МБ или проверьте файл вне группы.";
    case MemoryBound::Machine:
      break;
  }
  return " Закройте другие программы или проверьте файл на компьютере с большим объемом памяти.";
}

// What the process would have held in all with the room the last step refused to start without.
std::atomic<std::uint64_t> g_refusedNeed{0};
// What the database helper that could not start needed of the address-space limit.
std::atomic<std::uint64_t> g_helperNeed{0};
// The database helper was killed for its control group's memory.
std::atomic<bool> g_helperKilled{false};

}  // namespace

void NoteAddressSpaceRefused(std::uint64_t room) noexcept {
  try {
    struct rlimit limit {};
    const std::uint64_t left = AddressSpaceLeft();
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || left > limit.rlim_cur) return;
    g_refusedNeed = limit.rlim_cur - left + room;
  } catch (...) {  // the message then names what the process held
  }
}

std::string OutOfMemoryMessage(std::uint64_t needed, const MemoryRoom& room) {
  // The limit with what is missing under it.
  const std::uint64_t raiseTo = room.limit + (needed > room.bytes ? needed - room.bytes : 0);
  return "Недостаточно памяти для проверки файла: ей нужно еще около " + Mib(needed) + " МБ, а свободно " +
         MibDown(room.bytes) + " МБ." + Advice(room, raiseTo);
}

void NoteHelperShortOfMemory(std::uint64_t need) noexcept { g_helperNeed = need; }

void NoteHelperKilledForMemory() noexcept { g_helperKilled = true; }

std::string OutOfMemoryMessage() {
  const std::uint64_t refused = g_refusedNeed.exchange(0);
  if (g_helperKilled.exchange(false)) {
    const MemoryRoom group = MemoryLeft();
    return "Недостаточно памяти для проверки файла: процесс СУБД завершен системой, когда закончилась память "
           "контрольной группы." +
           (group.bound == MemoryBound::ControlGroup ? Advice(group, group.limit + group.limit / 4)
                                                     : std::string(" Увеличьте предел памяти группы или проверьте "
                                                                   "файл вне группы."));
  }
  const MemoryRoom space = AddressSpaceRoom();
  if (const std::uint64_t helper = g_helperNeed.exchange(0); helper != 0 && space.limit != 0) {
    if (helper > space.limit)
      return "Недостаточно памяти для проверки файла: процесс СУБД не запустился, ему нужно около " + Mib(helper) +
             " МБ адресного пространства, а предел процесса " + MibDown(space.limit) +
             " МБ (ulimit -v): увеличьте его хотя бы до " + Mib(helper) + " МБ или проверьте файл без этого предела.";
    // It needed more than it was measured to need: how much more is not known, so the figure is the
    // next step up, by a quarter of its need.
    return "Недостаточно памяти для проверки файла: процесс СУБД не запустился при пределе адресного пространства " +
           MibDown(space.limit) + " МБ, ему нужно больше: увеличьте предел хотя бы до " +
           Mib(space.limit + helper / 4) + " МБ или проверьте файл без этого предела.";
  }
  // Under an address-space limit an allocation fails at that limit; elsewhere the machine's memory
  // or a group's ran short, whichever leaves the least.
  const MemoryRoom room = space.limit != 0 ? space : MemoryLeft();
  if (room.bound != MemoryBound::Machine) {
    // What the step that was refused needed, and no check runs without room for the database
    // helper; where neither is more, how much more is not known: the next step up, by a quarter.
    const std::uint64_t known = room.bound == MemoryBound::AddressSpace ? std::max(refused, kHelperAddressSpace) : 0;
    const std::uint64_t raiseTo = known > room.limit ? known : room.limit + room.limit / 4;
    return "Недостаточно памяти для проверки файла: ей нужно больше, чем позволяет предел." + Advice(room, raiseTo);
  }
  const auto kib = NumberIn("/proc/thread-self/status", "VmHWM:");
  const std::uint64_t held = kib ? *kib * 1024 : 0;
  const std::uint64_t allowed = held + room.bytes;
  // It needed more than it was allowed, whatever it had come to hold when it was refused.
  const std::uint64_t needed = std::max({held, refused, allowed});
  return "Недостаточно памяти для проверки файла: ей понадобилось больше " + Mib(needed) +
         " МБ, а процессу доступно " + MibDown(allowed) + " МБ." + Advice(room, 0);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExtractFileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> ListDirectory(const std::string& path) {
  return path.empty() ? std::vector<std::string>{} : Folder(path).Names();
}

}  // namespace rovlak::os
