// Placing one package of a sort into its destination folder in one step (PackagePlacer).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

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

// Whether a refusal of the disc at `where` is that it holds no more: a FAT stick through fusefat
// refuses a folder or a write with EPERM then, as it refuses a name it does not take.
bool NoRoom(int err, const std::string& where) {
  if (err == ENOSPC) return true;
  if (err != EPERM && err != EIO && err != EFBIG) return false;
  // The disc of the deepest folder of the path that is there.
  for (std::string folder = where; !folder.empty(); folder = os::ExtractFileDir(folder)) {
    struct statvfs disc {};
    if (::statvfs(folder.c_str(), &disc) == 0) return disc.f_bavail == 0;
    if (errno != ENOENT || folder == "/") break;
  }
  return false;
}

// Whether the disc is gone: a stick pulled out, its FUSE daemon ended.
bool Gone(int err) { return err == ENOTCONN || err == ECONNABORTED || err == ENODEV || err == ENXIO; }

// A reason in words: `words` and the system's, or the disc's own (full, gone).
std::string Refused(int err, const std::string& where, const std::string& words) {
  if (Gone(err)) return std::string(kDiscGone);
  return NoRoom(err, where) ? std::string(kNoRoomLeft) : words + os::ErrorText(err);
}

// mkdir; 0 or the errno value. A file system that refuses a folder may have made its name all the
// same (fusefat on a full stick): that name, empty, goes again.
int MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int err = errno;
  if (err != EEXIST) ::rmdir(path.c_str());
  return err;
}

// Whether what is open as fd is this user's.
bool Mine(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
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

// Where a folder's move does not carry its files, a package is named file by file inside the folder
// it claims: a hidden file of this name there, held locked while the sort fills the folder, lists
// the hidden name of every copy the sort makes there (each before it is made). A sort that finds the
// file free, this user's and listing such names alone, takes them away again: a killed sort's part
// of a package.
constexpr std::string_view kClaimName = ".rovlak-sort-00000000";
// The most a mark holds: a name of 22 bytes a file of a package of thousands.
constexpr off_t kLongestClaim = 1 << 20;

// The folders this process claimed and fills, with the names it gave there so far and whether it made
// the folder, for quick_exit.
struct Claim {
  std::vector<std::string> names;
  bool made = false;
};
std::map<std::string, Claim> g_claims;

// Callers hold the lock.
void RemoveStaging(const std::string& path) {
  const int parent = ::open(os::ExtractFileDir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (parent >= 0 && fd >= 0) RemoveTree(parent, os::ExtractFileName(path), fd);
  if (fd >= 0) ::close(fd);
  if (parent >= 0) ::close(parent);
  g_stagings.erase(path);
}

// Takes away the names a claim gave in `folder` (open as dirFd), its mark last, and the folder once
// that leaves it empty where the claim made it. Callers hold the lock where the claim is this process's.
void Unclaim(const std::string& folder, int dirFd, const Claim& claim) {
  for (const std::string& name : claim.names) ::unlinkat(dirFd, name.c_str(), 0);
  ::unlinkat(dirFd, std::string(kClaimName).c_str(), 0);
  // An empty folder is no package: it goes (rmdir takes none that holds anything).
  if (claim.made) ::rmdir(folder.c_str());
}

void RemoveStagingsAtExit() {
  std::lock_guard lock(g_stagingMutex);
  while (!g_stagings.empty()) RemoveStaging(*g_stagings.begin());
  for (const auto& [folder, claim] : g_claims) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    Unclaim(folder, fd, claim);
    ::close(fd);
  }
  g_claims.clear();
}

// A package's hidden folder, locked for as long as it stands; removed with its files unless it took
// a package's name.
class Staging {
 public:
  // In `parent`; Path() is empty when it could not be made (Error() says why).
  explicit Staging(const std::string& parent) {
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::string path = JoinPath(parent, std::string(kStagingMark) + os::NewGuidBare().substr(0, 8));
      if (const int err = MakeFolder(path); err != 0) {
        error_ = err;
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
    // Another user's is none of this sort's business.
    if (Mine(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameNode(fd, parentFd, name.c_str()))
      RemoveTree(parentFd, name, fd);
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
  // What a copy wrote, piece by piece: a read-back tells by it whether the disc holds it.
  struct Written {
    std::vector<std::size_t> pieces;  // the hash of every piece of kCopyPiece bytes, the last one shorter
  };

  // The names in the destination's folders, as listed once and made since: a folder of thousands of
  // payers is not listed again for each.
  std::map<std::string, std::set<std::string>> namesIn;
  std::set<std::string> cleaned;  // folders whose dead sorts' hidden folders are gone
  std::vector<char> piece, otherPiece;
  std::function<bool()> stop;
  // False once a folder's move was seen to leave its files behind (a FAT stick through fusefat):
  // packages are then named file by file inside the folder they claim.
  bool movesCarryFiles = true;
  // The folders a package was named in since they were last flushed: once each, when the sort ends.
  std::set<std::string> unflushed;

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
  // Takes away the folders made, the deepest first, once empty; those that stand still, but for one
  // that holds something, go to `left`.
  void RemoveFolders(const std::vector<std::string>& made, std::vector<std::string>& left);
  // Places a package once the folders above its folder are there.
  Placement PlaceIn(const PackageToPlace& package);
  void RemoveDeadStagings(const std::string& parent);
  enum class Holds { Nothing, Same, Other };
  Holds WhatFolderHolds(const std::string& folder, const std::vector<std::string>& files);
  // Takes away what a killed sort left of a package it was naming file by file in `folder`; false
  // when a running sort holds the folder.
  bool ClearDeadClaim(const std::string& folder);
  bool SameBytes(const std::string& a, const std::string& b);
  // Copies the file into the folder open as dirFd under `name`; 0, or the errno value of what failed,
  // `reading` telling whether it was the reading; -1 when stopped.
  int Copy(const std::string& file, int dirFd, const std::string& name, bool& reading, Written& written);
  // Whether the file `name` of the folder open as dirFd holds what was written.
  bool ReadBack(int dirFd, const std::string& name, const Written& written);
  // Why the package's copy in `target` does not hold its files, in words, or empty when it does;
  // `nothing`: the folder holds nothing at all (its move left the files behind).
  std::string WhyNotWhole(const std::string& target, const std::vector<std::string>& files,
                          const std::vector<Written>& written, bool& nothing);
  enum class Claimed { Yes, Lost, Failed };
  // Fills a folder claimed file by file; `claimed` tells whether it was, and why not.
  Placement FillClaimed(const PackageToPlace& package, const std::string& target, int number, Claimed& claimed);
};

PackagePlacer::PackagePlacer() : state_(std::make_unique<State>()) {}
PackagePlacer::~PackagePlacer() {
  for (const std::string& folder : state_->unflushed) FlushFolder(folder);
}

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
    if (const int refused = MakeFolder(f); refused == 0) {
      made.push_back(f);
    } else if (refused != EEXIST) {
      err = refused;
      break;
    }
    if (const auto listed = namesIn.find(os::ExtractFileDir(f)); listed != namesIn.end())
      listed->second.insert(os::ExtractFileName(f));
  }
  return made;
}

void PackagePlacer::State::RemoveFolders(const std::vector<std::string>& made, std::vector<std::string>& left) {
  for (auto f = made.rbegin(); f != made.rend(); ++f) {
    if (::rmdir(f->c_str()) != 0) {
      // The deepest of them is named: the others hold it.
      if (errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT &&
          (left.empty() || !left.back().starts_with(*f + "/")))
        left.push_back(*f);
      continue;
    }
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
  std::vector<FolderEntry> entries = ListFolder(folder, &err);
  if (err != 0) return Holds::Other;
  if (std::any_of(entries.begin(), entries.end(), [](const FolderEntry& e) { return e.name == kClaimName; })) {
    if (!ClearDeadClaim(folder)) return Holds::Other;
    if (!os::PathExists(folder)) return Holds::Nothing;
    entries = ListFolder(folder, &err);
    if (err != 0) return Holds::Other;
  }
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

bool PackagePlacer::State::ClearDeadClaim(const std::string& folder) {
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return false;
  const std::string claim(kClaimName);
  // Never a pipe that would hold the sort, never another user's: only a mark this user's sort made
  // says what of the folder is a sort's.
  int fd = ::openat(dirFd, claim.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  bool cleared = false;
  // Held by a sort that runs; one whose sort ended (killed) is free.
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      st.st_size <= kLongestClaim && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameNode(fd, dirFd, claim.c_str())) {
    std::string listed(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ReadFull(fd, listed.data(), listed.size());
    listed.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    // Each line a hidden copy's name that the sort gave in this folder, and nothing else: any other
    // line makes the folder another's, and nothing of it is taken.
    std::vector<std::string> names;
    bool staging = n >= 0 && static_cast<std::size_t>(n) <= static_cast<std::size_t>(st.st_size);
    for (std::size_t at = 0, end; staging && (end = listed.find('\n', at)) != std::string::npos; at = end + 1) {
      names.push_back(listed.substr(at, end - at));
      staging = IsSortStaging(names.back()) && names.back() != claim;
    }
    staging = staging && (listed.empty() || listed.back() == '\n');
    if (staging) {
      // Closed first, as a sort closes its own (FillClaimed). The folder the killed sort claimed goes
      // too once empty: nothing is left of that package.
      ::close(fd);
      fd = -1;
      Unclaim(folder, dirFd, {names, true});
      if (!os::PathExists(folder))
        if (const auto parent = namesIn.find(os::ExtractFileDir(folder)); parent != namesIn.end())
          parent->second.erase(os::ExtractFileName(folder));
      cleared = true;
    }
  }
  if (fd >= 0) ::close(fd);
  ::close(dirFd);
  return cleared;
}

int PackagePlacer::State::Copy(const std::string& file, int dirFd, const std::string& name, bool& reading,
                               Written& written) {
  reading = true;
  written.pieces.clear();
  const int in = os::OpenRegularFile(file);
  if (in < 0) return errno;
  reading = false;
  const int out = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  int err = out < 0 ? errno : 0;
  piece.resize(kCopyPiece);
  while (err == 0) {
    if (Stopped()) {
      err = -1;
      break;
    }
    const ssize_t n = ReadFull(in, piece.data(), kCopyPiece);
    if (n < 0) {
      reading = true;
      err = errno;
      break;
    }
    const std::string_view bytes(piece.data(), static_cast<std::size_t>(n));
    written.pieces.push_back(std::hash<std::string_view>{}(bytes));
    if (n > 0 && !os::WriteAll(out, bytes)) err = errno;
    if (n < static_cast<ssize_t>(kCopyPiece)) break;
  }
  // Whole on the disc before the folder takes its name.
  if (err == 0 && !Flushed(out)) err = errno;
  if (out >= 0 && ::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  return err;
}

bool PackagePlacer::State::ReadBack(int dirFd, const std::string& name, const Written& written) {
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  piece.resize(kCopyPiece);
  bool same = true;
  for (const std::size_t hash : written.pieces) {
    const ssize_t n = ReadFull(fd, piece.data(), kCopyPiece);
    if (n < 0 || std::hash<std::string_view>{}(std::string_view(piece.data(), static_cast<std::size_t>(n))) != hash) {
      same = false;
      break;
    }
  }
  // Nothing after what was written.
  same = same && ReadFull(fd, piece.data(), 1) == 0;
  ::close(fd);
  return same;
}

namespace {

// Why a package's copy could not be made in the destination, in words.
std::string WriteRefusal(int err, const std::string& folder, const std::string& name,
                         const std::vector<std::string>& files) {
  if (Gone(err) || NoRoom(err, folder)) return Refused(err, folder, {});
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

DestinationLock::DestinationLock(const std::string& folder, bool exclusive, const std::function<bool()>& stop) {
  if (folder.empty()) return;
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  const int how = exclusive ? LOCK_EX : LOCK_SH;
  for (;;) {
    if (::flock(fd_, stop ? how | LOCK_NB : how) == 0) return;
    if (errno == EINTR) continue;
    // A file system that takes no lock: there is none to wait for.
    if (errno != EWOULDBLOCK) return;
    if (stop()) {
      held_ = false;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

DestinationLock::~DestinationLock() {
  if (fd_ >= 0) ::close(fd_);
}

Placement PackagePlacer::Place(const PackageToPlace& package, const std::function<bool()>& stop) {
  State& s = *state_;
  s.stop = stop;
  Placement placement;
  const std::string parent = os::ExtractFileDir(package.folder);
  int err = 0;
  const std::vector<std::string> made = s.MakeFolders(parent, err);
  if (err != 0) placement.reason = Refused(err, parent, "папку " + parent + " не удалось создать: ");
  else placement = s.PlaceIn(package);
  // The folders made for a package that went nowhere go with it (after its hidden folder).
  if (placement.outcome == Placement::Outcome::Failed || placement.outcome == Placement::Outcome::Stopped)
    s.RemoveFolders(made, placement.leftFolders);
  return placement;
}

Placement PackagePlacer::State::PlaceIn(const PackageToPlace& package) {
  State& s = *this;
  const std::function<bool()>& stop = s.stop;
  Placement placement;
  const std::string& folder = package.folder;
  const std::string parent = os::ExtractFileDir(folder);
  int err = 0;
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
  // Where a folder's move carries its files, the package is copied into a hidden folder first.
  std::optional<Staging> staging;
  std::vector<State::Written> written(package.files.size());
  if (s.movesCarryFiles) {
    staging.emplace(parent);
    if (staging->Path().empty()) {
      placement.reason =
          Refused(staging->Error(), parent, "в папке " + parent + " не удалось создать папку для копий: ");
      return placement;
    }
    for (std::size_t i = 0; i < package.files.size(); ++i) {
      const std::string& file = package.files[i];
      bool reading = false;
      err = s.Copy(file, staging->Fd(), os::ExtractFileName(file), reading, written[i]);
      if (err == 0) continue;
      if (err < 0) {
        placement.outcome = Placement::Outcome::Stopped;
      } else {
        placement.failedFile = file;
        placement.reason = reading ? "файл не удалось прочитать: " + os::ErrorText(err)
                                   : WriteRefusal(err, parent, os::ExtractFileName(file), package.files);
      }
      return placement;
    }
  }
  const DestinationLock lock(package.destination, false, stop);
  if (!lock.Held()) {
    placement.outcome = Placement::Outcome::Stopped;
    return placement;
  }
  for (int number = 1; number < 100000; ++number) {
    if (taken.contains(number)) continue;
    if (s.Stopped()) {
      placement.outcome = Placement::Outcome::Stopped;
      return placement;
    }
    const std::string target = Numbered(folder, number);
    if (!s.movesCarryFiles) {
      State::Claimed claimed = State::Claimed::Failed;
      placement = s.FillClaimed(package, target, number, claimed);
      if (claimed != State::Claimed::Lost) return placement;
      placement = {};
    } else if (staging->NameAs(target)) {
      s.unflushed.insert(parent);
      s.Names(parent).insert(os::ExtractFileName(target));
      // Named is not there: what the folder holds now is read back.
      bool nothing = false;
      const std::string why = s.WhyNotWhole(target, package.files, written, nothing);
      if (why.empty()) {
        placement.outcome = Placement::Outcome::Placed;
        placement.number = number;
        return placement;
      }
      if (!nothing) {
        // What stands there is no copy of the package: it goes, and the folder with it.
        for (const std::string& file : package.files)
          ::unlink(JoinPath(target, os::ExtractFileName(file)).c_str());
        if (::rmdir(target.c_str()) == 0) s.Names(parent).erase(os::ExtractFileName(target));
        placement.reason = why;
        return placement;
      }
      // The move left the files behind: this folder and every later package are named file by file.
      s.movesCarryFiles = false;
      --number;
      continue;
    } else if (const int refused = errno; os::DirectoryExists(target) && os::ListDirectory(target).empty()) {
      // A file system that moves no folder onto an empty one (fusefat) takes the package file by file:
      // an empty folder of the package's name (one a sort made and could not fill) is the package's.
      s.movesCarryFiles = false;
      --number;
      continue;
    } else if (refused != EEXIST) {
      placement.reason = Refused(refused, parent, "папку " + target + " не удалось назвать: ");
      return placement;
    }
    // Another sort took it meanwhile: with these very reports, they are there already.
    s.Names(parent).insert(os::ExtractFileName(target));
    taken.insert(number);
    if (s.WhatFolderHolds(target, package.files) == State::Holds::Same) {
      placement.outcome = Placement::Outcome::Already;
      placement.number = number;
      return placement;
    }
  }
  placement.reason = "в папке " + parent + " нет свободного имени для папки " + os::ExtractFileName(folder);
  return placement;
}

Placement PackagePlacer::State::FillClaimed(const PackageToPlace& package, const std::string& target, int number,
                                            Claimed& claimed) {
  Placement placement;
  claimed = Claimed::Lost;
  const std::string parent = os::ExtractFileDir(target), targetName = os::ExtractFileName(target);
  const std::string claim(kClaimName);
  int made = MakeFolder(target);
  if (made != 0 && made != EEXIST) {
    claimed = Claimed::Failed;
    placement.reason = Refused(made, parent, "папку " + target + " не удалось создать: ");
    return placement;
  }
  Names(parent).insert(targetName);
  // No folder is left empty, neither one this sort made nor one it found empty (which a move onto
  // it would have replaced); one this sort made that cannot be taken away is named.
  auto unmake = [&] {
    if (::rmdir(target.c_str()) == 0) Names(parent).erase(targetName);
    else if (made == 0 && errno != ENOENT) placement.leftFolders.push_back(target);
  };
  int dirFd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return placement;
  // The mark is made once: the sort that makes it has the folder.
  int mark = ::openat(dirFd, claim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // An empty folder that takes no file (one a FAT stick pulled out left, mended since, to which
  // fusefat gives no room) is made anew, as a move onto it would replace it elsewhere.
  if (mark < 0 && errno != EEXIST && made == EEXIST && os::ListDirectory(target).empty()) {
    ::close(dirFd);
    if (::rmdir(target.c_str()) != 0 || (made = MakeFolder(target)) != 0) {
      if (made == 0 || made == EEXIST) return placement;  // another sort's meanwhile
      claimed = Claimed::Failed;
      Names(parent).erase(targetName);
      placement.reason = Refused(made, parent, "папку " + target + " не удалось создать: ");
      return placement;
    }
    dirFd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return placement;
    mark = ::openat(dirFd, claim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (mark < 0) {
    const int err = errno;
    ::close(dirFd);
    if (err != EEXIST) {
      claimed = Claimed::Failed;
      placement.reason = Refused(err, target, "в папку " + target + " не удалось записать: ");
      unmake();
    }
    return placement;
  }
  while (::flock(mark, LOCK_EX) != 0 && errno == EINTR) {
  }
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Still the folder of that name, and empty but for the mark: a folder that holds anything else is
  // another's.
  std::vector<std::string> there = os::ListDirectory(target);
  const bool ours = parentFd >= 0 && SameNode(dirFd, parentFd, targetName.c_str()) && there == std::vector{claim};
  if (parentFd >= 0) ::close(parentFd);
  if (!ours) {
    ::close(mark);
    ::unlinkat(dirFd, claim.c_str(), 0);
    ::close(dirFd);
    return placement;
  }
  claimed = Claimed::Yes;
  {
    std::lock_guard guard(g_stagingMutex);
    // Empty but for the mark: it goes again when the package does not go in.
    g_claims[target] = {{}, true};
  }
  // Each copy is made under a hidden name that the mark lists before it is given, so that a sort
  // killed while it copies leaves nothing the next one cannot take away; the names the package's
  // files take are given once every copy is made, and are this run's alone to take away.
  auto given = [&](const std::string& name) {
    std::lock_guard guard(g_stagingMutex);
    g_claims[target].names.push_back(name);
  };
  auto fail = [&](Placement::Outcome outcome, const std::string& file, const std::string& reason) {
    // Closed before it goes: a FUSE file system keeps a file removed while open under a hidden name
    // until it is closed, and its folder would not go.
    ::close(mark);
    {
      std::lock_guard guard(g_stagingMutex);
      Unclaim(target, dirFd, g_claims[target]);
      g_claims.erase(target);
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 && errno == ENOENT) Names(parent).erase(targetName);
    else placement.leftFolders.push_back(target);
    placement.outcome = outcome;
    placement.failedFile = file;
    placement.reason = reason;
    ::close(dirFd);
    return placement;
  };
  std::vector<std::string> hidden;
  std::vector<Written> written(package.files.size());
  for (std::size_t i = 0; i < package.files.size(); ++i) {
    const std::string& file = package.files[i];
    hidden.push_back(std::string(kStagingMark) + os::NewGuidBare().substr(0, 8));
    given(hidden.back());
    bool reading = false;
    int err = os::WriteAll(mark, hidden.back() + "\n") ? Copy(file, dirFd, hidden.back(), reading, written[i]) : errno;
    if (err == 0) continue;
    if (err < 0) return fail(Placement::Outcome::Stopped, {}, {});
    if (reading) return fail(Placement::Outcome::Failed, file, "файл не удалось прочитать: " + os::ErrorText(err));
    return fail(Placement::Outcome::Failed, file,
                WriteRefusal(err, target, os::ExtractFileName(file), package.files));
  }
  for (std::size_t i = 0; i < package.files.size(); ++i) {
    const std::string& file = package.files[i];
    const std::string name = os::ExtractFileName(file);
    int err = 0;
    // Named in one step: a file's move, unlike a folder's, carries what it holds.
    if (::renameat2(dirFd, hidden[i].c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) != 0) {
      struct stat st {};
      if (errno != EINVAL && errno != ENOSYS) err = errno;
      // Without that move, a name the folder holds already (another that differs in case alone,
      // where the file system takes the two for one) is never replaced: the folder is this sort's.
      else if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) err = EEXIST;
      else if (::renameat(dirFd, hidden[i].c_str(), dirFd, name.c_str()) != 0) err = errno;
    }
    if (err == 0) given(name);
    if (err == 0 && !ReadBack(dirFd, name, written[i])) err = EIO;
    if (err != 0) return fail(Placement::Outcome::Failed, file, WriteRefusal(err, target, name, package.files));
  }
  ::fsync(dirFd);
  ::close(mark);
  {
    std::lock_guard guard(g_stagingMutex);
    ::unlinkat(dirFd, claim.c_str(), 0);
    g_claims.erase(target);
  }
  FlushFolder(target);
  ::close(dirFd);
  placement.outcome = Placement::Outcome::Placed;
  placement.number = number;
  return placement;
}

std::string PackagePlacer::State::WhyNotWhole(const std::string& target, const std::vector<std::string>& files,
                                             const std::vector<Written>& written, bool& nothing) {
  nothing = false;
  const int dirFd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return "папку " + target + " после записи не удалось открыть: " + os::ErrorText(errno);
  std::string why;
  for (std::size_t i = 0; i < files.size() && why.empty(); ++i) {
    const std::string name = os::ExtractFileName(files[i]);
    if (!ReadBack(dirFd, name, written[i]))
      why = "в папке " + target + " после записи нет файла " + name + " в том виде, в каком он записан";
  }
  ::close(dirFd);
  nothing = !why.empty() && os::ListDirectory(target).empty();
  return why;
}

}  // namespace rovlak
