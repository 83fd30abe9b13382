// Placing one package of a sort into its destination folder in one step (PackagePlacer).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "desktop/core/library.h"
#include "desktop/core/packet_sort.h"
#include "platform/os/held_files.h"
#include "platform/os/os.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

constexpr std::size_t kCopyPiece = 1 << 20;
constexpr std::string_view kStagingMark = ".rovlak-sort-";

// As much of a file as `size` holds, less only at its end, again after a signal; -1 when a read
// fails.
ssize_t ReadFull(int fd, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// "R", "R (2)", "R (3)"…
std::string Numbered(const std::string& folder, int number) {
  return number == 1 ? folder : folder + " (" + std::to_string(number) + ")";
}

// On the disc; a file system with nothing to flush (EINVAL, ENOSYS) has it there as far as it can tell.
bool Flushed(int fd) {
  while (::fsync(fd) != 0) {
    if (errno == EINVAL || errno == ENOSYS || errno == EROFS) return true;
    if (errno != EINTR) return false;
  }
  return true;
}

void FlushFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  Flushed(fd);
  ::close(fd);
}

bool SameNode(int fd, int dirFd, const char* name) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::fstatat(dirFd, name, &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Removes the hidden folder open as `fd` with what it holds (files only: a package's copies).
void RemoveTree(int parentFd, const std::string& name, int fd) {
  const int listFd = ::dup(fd);
  if (DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
    while (const dirent* e = ::readdir(dir))
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") ::unlinkat(fd, e->d_name, 0);
    ::closedir(dir);
  } else if (listFd >= 0) {
    ::close(listFd);
  }
  ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

// The hidden folders of the placements under way in this process, for quick_exit.
std::mutex g_stagingMutex;
std::set<std::string> g_stagings;

// Callers hold the lock.
void RemoveStaging(const std::string& path) {
  const int parent = ::open(os::ExtractFileDir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (parent >= 0 && fd >= 0) RemoveTree(parent, os::ExtractFileName(path), fd);
  if (fd >= 0) ::close(fd);
  if (parent >= 0) ::close(parent);
  g_stagings.erase(path);
}

void RemoveStagingsAtExit() {
  std::lock_guard lock(g_stagingMutex);
  while (!g_stagings.empty()) RemoveStaging(*g_stagings.begin());
}

// A package's hidden folder, locked for as long as it stands; removed with its files unless it took
// a package's name.
class Staging {
 public:
  // In `parent`; Path() is empty when it could not be made (Error() says why).
  explicit Staging(const std::string& parent) {
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::string path = JoinPath(parent, std::string(kStagingMark) + os::NewGuidBare().substr(0, 8));
      if (::mkdir(path.c_str(), 0777) != 0) {
        error_ = errno;
        if (error_ == EEXIST) continue;
        return;
      }
      fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd_ < 0) {
        error_ = errno;
        ::rmdir(path.c_str());
        return;
      }
      // A sort's clean-up may have taken it for a dead sort's between the two steps: it is gone then.
      // Where the file system takes no lock, no clean-up takes one either.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
      if (!SameNode(fd_, AT_FDCWD, path.c_str())) {
        ::close(fd_);
        fd_ = -1;
        continue;
      }
      std::lock_guard lock(g_stagingMutex);
      path_ = path;
      g_stagings.insert(path);
    }
  }
  ~Staging() {
    std::lock_guard lock(g_stagingMutex);
    if (!path_.empty()) RemoveStaging(path_);
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& Path() const { return path_; }
  int Error() const { return error_; }
  int Fd() const { return fd_; }
  // Names the folder `target` in one step when that is not there or is an empty folder: renameat2
  // with RENAME_NOREPLACE, else a plain rename, which replaces a folder only when it is empty and
  // never one that holds anything. True once named; false with errno set: EEXIST when the name is
  // another's.
  bool NameAs(const std::string& target) {
    std::lock_guard lock(g_stagingMutex);
    int done = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    // The name is there, or the file system has no such move (FUSE, NFS): a plain rename is as safe.
    const bool there = done != 0 && errno == EEXIST;
    if (done != 0 && (there || errno == EINVAL || errno == ENOSYS)) done = ::rename(path_.c_str(), target.c_str());
    if (done == 0) {
      g_stagings.erase(path_);
      path_.clear();
      return true;
    }
    // What is there and cannot be replaced (not empty, no folder, another's) is another's name.
    if (there || errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR || errno == EISDIR) errno = EEXIST;
    return false;
  }

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
};

// The hidden folders in `parent` (among its names) of sorts no longer running.
void RemoveDeadStagingsIn(const std::string& parent, const std::set<std::string>& names) {
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return;
  for (const std::string& name : names) {
    if (!IsSortStaging(name)) continue;
    const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Held by a sort that runs; one whose sort ended (killed, or its disc stopped answering) is free.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameNode(fd, parentFd, name.c_str())) RemoveTree(parentFd, name, fd);
    ::close(fd);
  }
  ::close(parentFd);
}

}  // namespace

bool IsSortStaging(std::string_view name) {
  if (!name.starts_with(kStagingMark) || name.size() != kStagingMark.size() + 8) return false;
  return std::all_of(name.begin() + kStagingMark.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

void PackagePlacer::RemoveStagingAtQuickExit() {
  static std::once_flag registered;
  std::call_once(registered, [] { std::at_quick_exit(RemoveStagingsAtExit); });
}

struct PackagePlacer::State {
  // The names in the destination's folders, as listed once and made since: a folder of thousands of
  // payers is not listed again for each.
  std::map<std::string, std::set<std::string>> namesIn;
  std::set<std::string> cleaned;  // folders whose dead sorts' hidden folders are gone
  std::vector<char> piece, otherPiece;
  std::function<bool()> stop;

  bool Stopped() const { return stop && stop(); }
  std::set<std::string>& Names(const std::string& parent) {
    auto listed = namesIn.find(parent);
    if (listed == namesIn.end()) {
      const std::vector<std::string> names = os::ListDirectory(parent);
      listed = namesIn.emplace(parent, std::set<std::string>(names.begin(), names.end())).first;
    }
    return listed->second;
  }
  std::vector<int> NumbersThere(const std::string& folder);
  std::vector<std::string> MakeFolders(const std::string& folder, int& err);
  void RemoveFolders(const std::vector<std::string>& made);
  void RemoveDeadStagings(const std::string& parent);
  enum class Holds { Nothing, Same, Other };
  Holds WhatFolderHolds(const std::string& folder, const std::vector<std::string>& files);
  bool SameBytes(const std::string& a, const std::string& b);
  // Copies the file into the hidden folder; 0, or the errno value of what failed, `reading` telling
  // whether it was the reading; -1 when stopped.
  int Copy(const std::string& file, int stagingFd, bool& reading);
};

PackagePlacer::PackagePlacer() : state_(std::make_unique<State>()) {}
PackagePlacer::~PackagePlacer() = default;

Placement CheckLibrary::PlacePackage(const PackageToPlace& package, const std::function<bool()>& stop) {
  return PackagePlacer().Place(package, stop);
}

int CheckLibrary::WriteWholeFile(const std::string& path, const std::string& bytes) { return WriteWhole(path, bytes); }

int WriteWhole(const std::string& path, std::string_view bytes) {
  const std::string folder = os::ExtractFileDir(path), name = os::ExtractFileName(path);
  const std::vector<std::string> names = os::ListDirectory(folder);
  RemoveDeadStagingsIn(folder, std::set<std::string>(names.begin(), names.end()));
  Staging staging(folder);
  if (staging.Path().empty()) return staging.Error();
  const int fd = ::openat(staging.Fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  const bool written = os::WriteAll(fd, bytes) && Flushed(fd);
  const int err = errno;
  ::close(fd);
  if (!written) return err;
  // A move replaces a file in one step; the hidden folder, empty then, goes with `staging`.
  if (::rename(JoinPath(staging.Path(), name).c_str(), path.c_str()) != 0) return errno;
  FlushFolder(folder);
  return 0;
}

std::vector<int> PackagePlacer::State::NumbersThere(const std::string& folder) {
  const std::string name = os::ExtractFileName(folder), base = name + " (";
  const std::set<std::string>& names = Names(os::ExtractFileDir(folder));
  std::vector<int> numbers;
  // The names that begin with the folder's lie together.
  for (auto it = names.lower_bound(name); it != names.end() && it->starts_with(name); ++it) {
    if (*it == name) {
      numbers.push_back(1);
      continue;
    }
    if (!it->starts_with(base) || !it->ends_with(")")) continue;
    const std::string digits = it->substr(base.size(), it->size() - base.size() - 1);
    if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (const int n = std::stoi(digits); n >= 2) numbers.push_back(n);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::vector<std::string> PackagePlacer::State::MakeFolders(const std::string& folder, int& err) {
  std::vector<std::string> missing;
  for (std::string f = folder; !f.empty() && f != "/" && !os::PathExists(f); f = os::ExtractFileDir(f))
    missing.insert(missing.begin(), f);
  std::vector<std::string> made;
  err = 0;
  for (const std::string& f : missing) {
    if (::mkdir(f.c_str(), 0777) == 0) {
      made.push_back(f);
    } else if (errno != EEXIST) {
      err = errno;
      break;
    }
    if (const auto listed = namesIn.find(os::ExtractFileDir(f)); listed != namesIn.end())
      listed->second.insert(os::ExtractFileName(f));
  }
  return made;
}

void PackagePlacer::State::RemoveFolders(const std::vector<std::string>& made) {
  for (auto f = made.rbegin(); f != made.rend(); ++f) {
    if (::rmdir(f->c_str()) != 0) continue;
    if (const auto listed = namesIn.find(os::ExtractFileDir(*f)); listed != namesIn.end())
      listed->second.erase(os::ExtractFileName(*f));
  }
}

void PackagePlacer::State::RemoveDeadStagings(const std::string& parent) {
  if (cleaned.insert(parent).second) RemoveDeadStagingsIn(parent, Names(parent));
}

PackagePlacer::State::Holds PackagePlacer::State::WhatFolderHolds(const std::string& folder,
                                                                  const std::vector<std::string>& files) {
  int err = 0;
  const std::vector<FolderEntry> entries = ListFolder(folder, &err);
  if (err != 0) return Holds::Other;
  std::vector<std::string> reports;
  bool others = false;
  for (const FolderEntry& e : entries) {
    // Folders below are other destinations; hidden files of the program's own are copies and
    // protocols under way.
    if (e.isFolder || !os::MeantName(e.name).empty()) continue;
    if (e.isFile && MatchesReportMask(e.name)) reports.push_back(e.name);
    else others = true;
  }
  if (reports.empty()) return others ? Holds::Other : Holds::Nothing;
  // What else lies beside the reports is no report: the protocols a check of them wrote.
  if (reports.size() != files.size()) return Holds::Other;
  for (const std::string& file : files) {
    const std::string name = os::ExtractFileName(file);
    if (std::find(reports.begin(), reports.end(), name) == reports.end()) return Holds::Other;
    if (!SameBytes(file, JoinPath(folder, name))) return Holds::Other;
  }
  return Holds::Same;
}

bool PackagePlacer::State::SameBytes(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || sa.st_size != sb.st_size) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  const int fa = os::OpenRegularFile(a), fb = os::OpenRegularFile(b);
  bool same = fa >= 0 && fb >= 0;
  piece.resize(kCopyPiece);
  otherPiece.resize(kCopyPiece);
  while (same && !Stopped()) {
    const ssize_t n = ReadFull(fa, piece.data(), kCopyPiece), m = ReadFull(fb, otherPiece.data(), kCopyPiece);
    same = n >= 0 && n == m && std::equal(piece.begin(), piece.begin() + n, otherPiece.begin());
    if (n < static_cast<ssize_t>(kCopyPiece)) break;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same && !Stopped();
}

int PackagePlacer::State::Copy(const std::string& file, int stagingFd, bool& reading) {
  reading = true;
  const int in = os::OpenRegularFile(file);
  if (in < 0) return errno;
  reading = false;
  const int out = ::openat(stagingFd, os::ExtractFileName(file).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  int err = out < 0 ? errno : 0;
  piece.resize(kCopyPiece);
  while (err == 0) {
    if (Stopped()) {
      err = -1;
      break;
    }
    const ssize_t n = ReadFull(in, piece.data(), kCopyPiece);
    if (n <= 0) {
      reading = n < 0;
      err = n < 0 ? errno : 0;
      break;
    }
    if (!os::WriteAll(out, std::string_view(piece.data(), static_cast<std::size_t>(n)))) err = errno;
  }
  // Whole on the disc before the folder takes its name.
  if (err == 0 && !Flushed(out)) err = errno;
  if (out >= 0 && ::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  return err;
}

namespace {

// Why a package's copy could not be made in the destination, in words.
std::string WriteRefusal(int err, const std::string& name, const std::vector<std::string>& files) {
  if (err == EEXIST) {
    // Not a name made twice by the sort: another of the package's names that the folder takes for it.
    const std::string upper = text::UpperCase(name);
    for (const std::string& f : files) {
      const std::string other = os::ExtractFileName(f);
      if (other != name && text::UpperCase(other) == upper)
        return "файловая система папки назначения не различает прописные и строчные буквы в именах файлов, "
               "и имена " + other + " и " + name +
               " для нее одно: переименуйте один из отчетов или сортируйте на диск, который их различает";
    }
  }
  if (err == EPERM || err == EINVAL || err == EILSEQ || err == ENAMETOOLONG)
    return "файловая система папки назначения не принимает такое имя файла (" + os::ErrorText(err) +
           "): сортируйте на диск с файловой системой Linux (ext4 и подобные)";
  return "в папку не удалось записать: " + os::ErrorText(err);
}

}  // namespace

Placement PackagePlacer::Place(const PackageToPlace& package, const std::function<bool()>& stop) {
  State& s = *state_;
  s.stop = stop;
  Placement placement;
  const std::string& folder = package.folder;
  const std::string parent = os::ExtractFileDir(folder);
  int err = 0;
  const std::vector<std::string> made = s.MakeFolders(parent, err);
  if (err != 0) {
    placement.reason = "папку " + parent + " не удалось создать: " + os::ErrorText(err);
    return placement;
  }
  // The folders made for a package that went nowhere go with it (after its hidden folder).
  struct Unmake {
    State& s;
    const std::vector<std::string>& made;
    const Placement& placement;
    ~Unmake() {
      if (placement.outcome == Placement::Outcome::Failed || placement.outcome == Placement::Outcome::Stopped)
        s.RemoveFolders(made);
    }
  } unmake{s, made, placement};
  s.RemoveDeadStagings(parent);
  // A folder of the same files is looked for among all there are: the files met again stay where
  // they went before, even when a folder before it has been emptied since.
  const std::vector<int> there = s.NumbersThere(folder);
  std::set<int> taken(there.begin(), there.end());
  for (const int n : there) {
    const State::Holds holds = s.WhatFolderHolds(Numbered(folder, n), package.files);
    if (s.Stopped()) {
      placement.outcome = Placement::Outcome::Stopped;
      return placement;
    }
    if (holds == State::Holds::Nothing) taken.erase(n);
    if (holds != State::Holds::Same) continue;
    placement.outcome = Placement::Outcome::Already;
    placement.number = n;
    return placement;
  }
  Staging staging(parent);
  if (staging.Path().empty()) {
    placement.reason = "в папке " + parent + " не удалось создать папку для копий: " + os::ErrorText(staging.Error());
    return placement;
  }
  for (const std::string& file : package.files) {
    bool reading = false;
    err = s.Copy(file, staging.Fd(), reading);
    if (err == 0) continue;
    if (err < 0) {
      placement.outcome = Placement::Outcome::Stopped;
    } else {
      placement.failedFile = file;
      placement.reason = reading ? "файл не удалось прочитать: " + os::ErrorText(err)
                                 : WriteRefusal(err, os::ExtractFileName(file), package.files);
    }
    return placement;
  }
  Flushed(staging.Fd());
  for (int number = 1; number < 100000; ++number) {
    if (taken.contains(number)) continue;
    if (s.Stopped()) {
      placement.outcome = Placement::Outcome::Stopped;
      return placement;
    }
    const std::string target = Numbered(folder, number);
    if (staging.NameAs(target)) {
      FlushFolder(parent);
      s.Names(parent).insert(os::ExtractFileName(target));
      placement.outcome = Placement::Outcome::Placed;
      placement.number = number;
      return placement;
    }
    if (errno != EEXIST) {
      placement.reason = "папку " + target + " не удалось назвать: " + os::ErrorText(errno);
      return placement;
    }
    // Another sort took it meanwhile: with these very reports, they are there already.
    s.Names(parent).insert(os::ExtractFileName(target));
    if (s.WhatFolderHolds(target, package.files) == State::Holds::Same) {
      placement.outcome = Placement::Outcome::Already;
      placement.number = number;
      return placement;
    }
  }
  placement.reason = "в папке " + parent + " нет свободного имени для папки " + os::ExtractFileName(folder);
  return placement;
}

}  // namespace rovlak
