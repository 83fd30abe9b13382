// Placing one package of a sort into its destination folder in one step (PackagePlacer). The
// destination is opened once; everything below it is reached through descriptors (os::Dir), a link
// never followed.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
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
// The end of the name of a sort's list of its hidden folders (StagingMark).
constexpr std::string_view kListEnd = ".mark";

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
std::string Numbered(const std::string& name, int number) {
  return number == 1 ? name : name + " (" + std::to_string(number) + ")";
}

// Less room than this on a disc that refuses a folder or a file is no room: a folder and its
// entries take clusters of up to 64 KiB on a stick.
constexpr std::uint64_t kLeastRoom = 64 << 10;

// Whether a refusal of the disc of `where` is that it holds no more: a FAT stick through fusefat
// refuses a folder or a write with EPERM then, as it refuses a name it does not take, and a new name
// with EACCES, before its last clusters are taken.
bool NoRoom(int err, const os::Dir& where) {
  if (err == ENOSPC) return true;
  return (err == EPERM || err == EACCES || err == EIO || err == EFBIG) && where.Room() < kLeastRoom;
}

// Whether the disc is gone or no longer answers: a stick pulled out, its FUSE daemon ended.
bool Gone(int err) { return err == ENOTCONN || err == ECONNABORTED || err == ENODEV || err == ENXIO || err == EIO; }

// A reason in words: `words` and the system's, or the disc's own (full, gone).
std::string Refused(int err, const os::Dir& where, const std::string& words) {
  if (NoRoom(err, where)) return std::string(kNoRoomLeft);
  return Gone(err) ? std::string(kDiscGone) : words + os::ErrorText(err);
}

// Why a package's copy could not be made in the destination, in words.
std::string WriteRefusal(int err, const os::Dir& folder, const std::string& name,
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

// A copy read back that differs from what was written.
constexpr int kNotAsWritten = -1;

// Why a copy read back is not what was written, in words: the disc's reason where it did not answer.
std::string NotAsWritten(int err, const os::Dir& folder, const std::string& path, const std::string& name) {
  if (err != kNotAsWritten && (Gone(err) || NoRoom(err, folder))) return Refused(err, folder, {});
  return "в папке " + path + " после записи нет файла " + name + " в том виде, в каком он записан";
}

// Why a folder on the way could not be opened, in words: a link or a file in its place is another's.
std::string NotOpened(int err, const os::Dir& where, const std::string& path) {
  if (err == ELOOP || err == ENOTDIR)
    return "на месте папки " + path + " лежит ссылка или файл: сортировка не пишет туда, куда ведет ссылка";
  return Refused(err, where, "папку " + path + " не удалось открыть: ");
}

// A new folder; 0 or the errno value. A file system that refuses a folder may have made its name all
// the same (fusefat on a full stick): that name, empty, goes again.
int MakeFolder(const os::Dir& parent, const std::string& name) {
  const int err = parent.Make(name);
  if (err != 0 && err != EEXIST)
    if (const os::Dir made = parent.Open(name); made && made.Entries().empty()) parent.RemoveFolder(name, made);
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

bool Locked(int fd, int how) {
  for (;;) {
    if (::flock(fd, how) == 0) return true;
    if (errno != EINTR) return false;
  }
}

std::string IdText(const os::FileId& id) { return std::to_string(id.device) + ":" + std::to_string(id.inode); }

// Takes away what the hidden folder open as `folder` holds (files only: a package's copies), through
// its own descriptor.
void Empty(const os::Dir& folder) {
  for (const os::DirEntry& e : folder.Entries())
    if (e.kind != os::EntryKind::Folder) folder.Remove(e.name);
}

// The names of a sort's own list of its hidden folders in a folder: ".rovlak-sort-XXXXXXXX.mark".
bool IsSortList(std::string_view name) {
  return name.ends_with(kListEnd) && IsSortStaging(name.substr(0, name.size() - kListEnd.size()));
}

// Where a folder's move does not carry its files, a package is named file by file inside the folder
// it claims: a hidden file of this name there, held locked while the sort fills the folder, lists
// the hidden name of every copy the sort makes there (each before it is made). A sort that finds the
// file free, this user's and listing such names alone, takes them away again: a killed sort's part
// of a package.
constexpr std::string_view kClaimName = ".rovlak-sort-00000000";
// The most a mark holds: a name of 22 bytes a file of a package of thousands.
constexpr off_t kLongestClaim = 1 << 20;

// A random hidden name of the sort's: never the claim's.
std::string NewHiddenName() {
  for (;;)
    if (std::string name = std::string(kStagingMark) + os::NewGuidBare().substr(0, 8); name != kClaimName) return name;
}

// The lines of a hidden file of a sort's, open as fd: nullopt where it is no regular file of this
// user's or does not end its last line.
std::optional<std::vector<std::string>> OwnLines(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > kLongestClaim)
    return std::nullopt;
  std::string listed(static_cast<std::size_t>(st.st_size) + 1, '\0');
  const ssize_t n = ReadFull(fd, listed.data(), listed.size());
  if (n < 0 || static_cast<std::size_t>(n) > static_cast<std::size_t>(st.st_size)) return std::nullopt;
  listed.resize(static_cast<std::size_t>(n));
  if (!listed.empty() && listed.back() != '\n') return std::nullopt;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = listed.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(listed.substr(at, end - at));
  return lines;
}

// The lines of a hidden file of a sort's, each a hidden name of its folder: nullopt where any line is
// anything else (the file is then another's, and nothing it names is taken). The file is open as fd,
// this user's and checked to be so.
std::optional<std::vector<std::string>> ListedNames(int fd) {
  std::optional<std::vector<std::string>> names = OwnLines(fd);
  if (!names) return std::nullopt;
  for (const std::string& name : *names)
    if (!IsSortStaging(name) || name == kClaimName) return std::nullopt;
  return names;
}

// The identity IdText wrote: "device:inode".
std::optional<os::FileId> IdOfText(std::string_view text) {
  const std::size_t colon = text.find(':');
  const auto number = [](std::string_view digits) -> std::optional<unsigned long> {
    if (digits.empty() || digits.size() > 20 || !std::all_of(digits.begin(), digits.end(), [](char c) {
          return c >= '0' && c <= '9';
        }))
      return std::nullopt;
    return std::strtoul(std::string(digits).c_str(), nullptr, 10);
  };
  if (colon == std::string_view::npos) return std::nullopt;
  const auto device = number(text.substr(0, colon)), inode = number(text.substr(colon + 1));
  if (!device || !inode) return std::nullopt;
  return os::FileId{*device, *inode};
}

// A hidden folder as a sort's list names it: by name, by the identity it had once made and opened,
// and by the identity of the folder the list was written in.
struct ListedFolder {
  std::string name;
  os::FileId id, in;
};

// The line of a list for a hidden folder.
std::string ListLine(const ListedFolder& f) { return f.name + " " + IdText(f.id) + " " + IdText(f.in) + "\n"; }

// The hidden folders a list open as fd names: nullopt where any line is anything else, a name alone
// included (a list of an older sort, which tells no folder apart from one renamed to its name).
std::optional<std::vector<ListedFolder>> ListedFolders(int fd) {
  const std::optional<std::vector<std::string>> lines = OwnLines(fd);
  if (!lines) return std::nullopt;
  std::vector<ListedFolder> folders;
  for (const std::string& line : *lines) {
    const std::size_t first = line.find(' '), second = line.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    const std::string name = line.substr(0, first);
    const auto id = IdOfText(std::string_view(line).substr(first + 1, second - first - 1));
    const auto in = IdOfText(std::string_view(line).substr(second + 1));
    if (!IsSortStaging(name) || name == kClaimName || !id || !in) return std::nullopt;
    folders.push_back({name, *id, *in});
  }
  return folders;
}

// The hidden folders of placements under way, the lists of them and the folders claimed in this
// process, for quick_exit.
std::mutex g_stagingMutex;

// A placement's list, in the folder where it makes its hidden folder, of that folder: written once
// the folder is made and opened, with its identity and the identity of the folder the list is in, and
// locked while the placement runs (it goes once the folder took a package's name or was taken away),
// so that a sort takes away a hidden folder only where a list of this user's that no running sort
// holds names it, in the folder the list was written in, and the folder under the name is the one
// listed. A folder renamed to such a name by anyone else, or a list moved elsewhere, takes nothing.
class StagingList {
 public:
  explicit StagingList(const os::Dir& parent);
  ~StagingList();
  StagingList(const StagingList&) = delete;
  StagingList& operator=(const StagingList&) = delete;
  int Error() const { return err_; }
  // Lists the folder `name` open as `folder` in place of the one listed before; false with errno set.
  // Callers hold g_stagingMutex.
  bool List(const std::string& name, const os::Dir& folder) {
    listsNothing_ = false;
    const std::string line = ListLine({name, folder.Id(), parent_.Id()});
    // Emptied first: fusefat cuts a file to no length but its own.
    return ::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
  }
  // Lists nothing: what it listed was taken away or took a package's name. Callers hold g_stagingMutex.
  void Clear() { listsNothing_ = ::ftruncate(fd_, 0) == 0; }
  // Ends it: it goes where it lists nothing. Callers hold g_stagingMutex.
  void Drop();

 private:
  os::Dir parent_;
  std::string name_;
  int fd_ = -1;
  int err_ = 0;
  bool listsNothing_ = true;
};

std::set<StagingList*> g_lists;

StagingList::StagingList(const os::Dir& parent) : parent_(parent.Again()) {
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    name_ = NewHiddenName() + std::string(kListEnd);
    fd_ = parent_.Create(name_);
    err_ = fd_ < 0 ? errno : 0;
    if (fd_ < 0 && err_ != EEXIST) return;
  }
  if (fd_ < 0) return;
  // Where the file system takes no lock, no other sort takes one either.
  Locked(fd_, LOCK_EX);
  std::lock_guard lock(g_stagingMutex);
  g_lists.insert(this);
}

StagingList::~StagingList() {
  std::lock_guard lock(g_stagingMutex);
  Drop();
}

void StagingList::Drop() {
  g_lists.erase(this);
  if (fd_ < 0) return;
  const bool ours = listsNothing_ && parent_.Holds(name_, fd_);
  // Closed before it goes: a FUSE file system keeps a file removed while open under a hidden name.
  ::close(fd_);
  fd_ = -1;
  // One that still names a hidden folder this sort could not take away is left for the next sort.
  if (ours) parent_.Remove(name_);
}

class Staging;
std::set<Staging*> g_stagings;

// A package's hidden folder in `parent`, listed once made and opened, before anything goes into it,
// and locked for as long as it stands; removed with its files through its own descriptor unless it
// took a package's name. One killed before it is listed leaves it empty, and it stays.
class Staging {
 public:
  Staging(const os::Dir& parent, StagingList& list) : parent_(parent.Again()), list_(list) {
    for (int attempt = 0; attempt < 100 && !folder_; ++attempt) {
      const std::string name = NewHiddenName();
      if (const int err = MakeFolder(parent_, name); err != 0) {
        err_ = err;
        if (err == EEXIST) continue;
        return;
      }
      os::Dir folder = parent_.Open(name);
      // Made, then taken away or replaced before it could be opened: none of this sort's.
      if (!folder) {
        err_ = folder.Error();
        return;
      }
      Locked(folder.Fd(), LOCK_EX);
      std::lock_guard lock(g_stagingMutex);
      if (!list_.List(name, folder)) {
        err_ = errno;
        parent_.RemoveFolder(name, folder);
        list_.Clear();
        return;
      }
      name_ = name;
      folder_ = std::move(folder);
      g_stagings.insert(this);
    }
  }
  ~Staging() {
    std::lock_guard lock(g_stagingMutex);
    Remove();
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  // Its own descriptor: it stays the folder made, named or not.
  const os::Dir& Folder() const { return folder_; }
  int Error() const { return err_; }
  // Names the folder `target` of the parent in one step when that is not there or is an empty folder
  // (a name that is there is never replaced but for an empty folder, never through a link). 0 once
  // named, else the errno value: EEXIST where the name is another's.
  int NameAs(const std::string& target) {
    std::lock_guard lock(g_stagingMutex);
    // Another's folder renamed to its name is never moved.
    if (!parent_.Holds(name_, folder_.Fd())) return ESTALE;
    int err = parent_.MoveNoReplace(name_, parent_, target);
    // The name is there, or the file system has no such move (FUSE, NFS): a plain move, which
    // replaces an empty folder alone, is as safe.
    bool there = err == EEXIST;
    if (err == EEXIST || err == EINVAL || err == ENOSYS) {
      // Another user's folder is never replaced, empty or not, wherever the kind folder lets it be.
      if (const os::Dir other = parent_.Open(target); other && !Mine(other.Fd())) there = true;
      else err = parent_.Move(name_, parent_, target);
    }
    if (err == 0) {
      g_stagings.erase(this);
      list_.Clear();
      named_ = true;
      return 0;
    }
    // What is there and cannot be replaced (not empty, no folder, a link, another user's in a sticky
    // folder) is another's name.
    if (there || err == ENOTEMPTY || err == EEXIST || err == ENOTDIR || err == EISDIR ||
        (err == EPERM && parent_.Has(target)))
      return EEXIST;
    return err;
  }
  // Callers hold g_stagingMutex.
  void Remove() {
    if (!folder_ || named_) return;
    g_stagings.erase(this);
    Empty(folder_);
    const int err = parent_.RemoveFolder(name_, folder_);
    // Gone, or taken away (another stands under its name): the list names nothing of it any more.
    if (err == 0 || err == ENOENT || err == ESTALE) list_.Clear();
    named_ = true;
  }

 private:
  os::Dir parent_;
  StagingList& list_;
  os::Dir folder_;
  std::string name_;
  int err_ = 0;
  bool named_ = false;
};

// A folder this process claimed and fills file by file, with the names it gave there so far and
// whether it made the folder, for quick_exit.
struct Claim {
  const os::Dir* parent = nullptr;
  std::string name;
  const os::Dir* folder = nullptr;
  std::vector<std::string> names;
  bool made = false;
};
std::set<Claim*> g_claims;

// Takes away the names a claim gave in its folder, its mark last, and the folder once that leaves it
// empty where the claim made it. Callers hold g_stagingMutex where the claim is this process's.
void Unclaim(const Claim& claim) {
  for (const std::string& name : claim.names) claim.folder->Remove(name);
  claim.folder->Remove(std::string(kClaimName));
  // An empty folder is no package: it goes (none that holds anything is removed).
  if (claim.made) claim.parent->RemoveFolder(claim.name, *claim.folder);
}

void RemoveStagingsAtExit() {
  std::lock_guard lock(g_stagingMutex);
  while (!g_stagings.empty()) (*g_stagings.begin())->Remove();
  while (!g_lists.empty()) (*g_lists.begin())->Drop();
  for (Claim* claim : g_claims) Unclaim(*claim);
  g_claims.clear();
}

// The hidden folders in `parent` (among its names) that a list of a sort no longer running names.
void RemoveDeadStagingsIn(const os::Dir& parent, const std::set<std::string>& names) {
  const os::FileId here = parent.Id();
  for (const std::string& name : names) {
    if (!IsSortList(name)) continue;
    const int fd = parent.OpenFile(name);
    if (fd < 0) continue;
    // Held by a sort that runs; one whose sort ended (killed, or its disc stopped answering) is free.
    // Another user's, one that lists anything else or was written in another folder is none of this
    // sort's business.
    std::optional<std::vector<ListedFolder>> listed;
    if (Locked(fd, LOCK_EX | LOCK_NB) && parent.Holds(name, fd)) listed = ListedFolders(fd);
    if (listed && std::any_of(listed->begin(), listed->end(), [&](const ListedFolder& f) { return !(f.in == here); }))
      listed.reset();
    bool cleared = listed.has_value();
    for (const ListedFolder& hidden : listed.value_or(std::vector<ListedFolder>{})) {
      const os::Dir folder = parent.Open(hidden.name);
      // Gone, or another stands under its name: the list names nothing there of the sort's.
      if (!folder) {
        cleared = cleared && folder.Error() == ENOENT;
        continue;
      }
      if (!(folder.Id() == hidden.id)) continue;
      if (!Mine(folder.Fd()) || !Locked(folder.Fd(), LOCK_EX | LOCK_NB)) {
        cleared = false;
        continue;
      }
      Empty(folder);
      cleared = parent.RemoveFolder(hidden.name, folder) == 0 && cleared;
    }
    ::close(fd);
    if (cleared) parent.Remove(name);
  }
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
  // A folder made on the way to a package's, with the folder it was made in.
  struct Made {
    os::Dir parent;
    std::string name;
    os::Dir folder;
    std::string path;
  };
  // The names of a folder below the destination, as listed once and made since: a folder of
  // thousands of payers is not listed again for each. Kept for the folder it was listed of.
  struct Listing {
    os::FileId id;
    std::set<std::string> names;
  };

  // The destination, opened once, by the path it was opened by (as given, and without a final "/"),
  // and the folders made to open it.
  std::string destinationGiven, destinationPath;
  os::Dir destination;
  std::vector<Made> destinationMade;
  // Once the destination is gone or no longer answers (a stick pulled out), nothing is placed.
  bool gone = false;
  std::map<std::string, Listing> namesIn;  // by the folder's path
  std::set<std::string> cleaned;  // folders (path and identity) whose dead sorts' hidden folders are gone
  std::vector<char> piece, otherPiece;
  std::function<bool()> stop;
  // False once a folder's move was seen to leave its files behind (a FAT stick through fusefat):
  // packages are then named file by file inside the folder they claim.
  bool movesCarryFiles = true;
  // The folders a package was named in since they were last flushed: once each, when the sort ends.
  std::map<std::string, os::Dir> unflushed;

  ~State() {
    for (const auto& [path, folder] : unflushed) folder.Flush();
    // The destination and the folders above it that the sort made, where it placed nothing.
    for (auto m = destinationMade.rbegin(); m != destinationMade.rend(); ++m) m->parent.RemoveFolder(m->name, m->folder);
  }

  bool Stopped() const { return stop && stop(); }
  std::set<std::string>& Names(const std::string& path, const os::Dir& folder) {
    Listing& listed = namesIn[path];
    if (const os::FileId id = folder.Id(); !(listed.id == id) || id == os::FileId{}) {
      listed.names.clear();
      int err = 0;
      for (const os::DirEntry& e : folder.Entries(&err)) listed.names.insert(e.name);
      // A listing cut short is not kept as the folder's: the next package lists it again.
      listed.id = err == 0 ? id : os::FileId{};
    }
    return listed.names;
  }
  void Forget(const std::string& path, const std::string& name) {
    if (const auto listed = namesIn.find(path); listed != namesIn.end()) listed->second.names.erase(name);
  }
  void Note(const std::string& path, const std::string& name) {
    if (const auto listed = namesIn.find(path); listed != namesIn.end()) listed->second.names.insert(name);
  }
  // Opens the destination where the first package goes.
  int OpenDestination(const std::string& path);
  // The folder below the destination whose names from it are `parts`, made where missing, and its
  // path; `made` gets those made, the highest first. Invalid where a name on the way is not a folder
  // or could not be made (`why` says so).
  os::Dir OpenMaking(const std::vector<std::string>& parts, std::vector<Made>& made, std::string& path,
                     std::string& why);
  std::vector<int> NumbersThere(const std::set<std::string>& names, const std::string& name);
  // Takes away the folders made, the deepest first, once empty; those that stand still, but for one
  // that holds something or another's that stands in its place, go to `left`.
  void RemoveFolders(std::vector<Made>& made, std::vector<std::string>& left);
  // Places a package in `parent` (its path `parentPath`) under the name `name` or a numbered one.
  Placement PlaceIn(const PackageToPlace& package, const os::Dir& parent, const std::string& parentPath,
                    const std::string& name);
  void RemoveDeadStagings(const std::string& path, const os::Dir& folder);
  enum class Holds { Nothing, Same, Other };
  Holds WhatFolderHolds(const os::Dir& parent, const std::string& parentPath, const std::string& name,
                        const std::vector<std::string>& files);
  // Takes away what a killed sort left of a package it was naming file by file in the folder `name`
  // of `parent`; false when a running sort holds the folder, or the mark is none of this sort's.
  bool ClearDeadClaim(const os::Dir& parent, const std::string& parentPath, const std::string& name,
                      const os::Dir& folder);
  bool SameBytes(const std::string& file, const os::Dir& folder, const std::string& name);
  // Copies the file into `folder` under `name`; 0, or the errno value of what failed, `reading`
  // telling whether it was the reading; -1 when stopped.
  int Copy(const std::string& file, const os::Dir& folder, const std::string& name, bool& reading, Written& written);
  // Whether the file `name` of `folder` holds what was written: 0, kNotAsWritten, or why it could not
  // be read (an errno value).
  int ReadBack(const os::Dir& folder, const std::string& name, const Written& written);
  // Why the package's copy in `folder` (named `path`) does not hold its files, in words, or empty
  // when it does; `nothing`: the folder holds nothing at all (its move left the files behind).
  std::string WhyNotWhole(const os::Dir& folder, const std::string& path, const std::vector<std::string>& files,
                          const std::vector<Written>& written, bool& nothing);
  enum class Claimed { Yes, Lost, Failed };
  // Fills a folder claimed file by file; `claimed` tells whether it was, and why not.
  Placement FillClaimed(const PackageToPlace& package, const os::Dir& parent, const std::string& parentPath,
                        const std::string& name, int number, Claimed& claimed);
};

PackagePlacer::PackagePlacer() : state_(std::make_unique<State>()) {}
PackagePlacer::~PackagePlacer() = default;

Placement CheckLibrary::PlacePackage(const PackageToPlace& package, const std::function<bool()>& stop) {
  return PackagePlacer().Place(package, stop);
}

int CheckLibrary::WriteWholeFile(const std::string& path, const std::string& bytes) { return WriteWhole(path, bytes); }

int WriteWhole(const std::string& path, std::string_view bytes) {
  const std::string name = os::ExtractFileName(path);
  const os::Dir folder = os::Dir::AtPath(os::ExtractFileDir(path));
  if (!folder) return folder.Error();
  std::set<std::string> names;
  for (const os::DirEntry& e : folder.Entries()) names.insert(e.name);
  RemoveDeadStagingsIn(folder, names);
  StagingList list(folder);
  if (list.Error() != 0) return list.Error();
  Staging staging(folder, list);
  if (!staging.Folder()) return staging.Error();
  const int fd = staging.Folder().Create(name);
  if (fd < 0) return errno;
  const bool written = os::WriteAll(fd, bytes) && Flushed(fd);
  const int err = errno;
  ::close(fd);
  if (!written) return err;
  // A move replaces a file in one step; the hidden folder, empty then, goes with `staging`.
  if (const int moved = staging.Folder().Move(name, folder, name); moved != 0) return moved;
  folder.Flush();
  return 0;
}

std::vector<int> PackagePlacer::State::NumbersThere(const std::set<std::string>& names, const std::string& name) {
  const std::string base = name + " (";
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

int PackagePlacer::State::OpenDestination(const std::string& path) {
  destinationGiven = path;
  std::string there = path;
  while (there.size() > 1 && there.back() == '/') there.pop_back();
  destinationPath = there;
  // The deepest folder of the path that is there, then the rest made beneath it.
  std::vector<std::string> missing;
  os::Dir folder;
  for (;;) {
    folder = os::Dir::AtPath(there);
    if (folder || folder.Error() != ENOENT) break;
    const std::string name = os::ExtractFileName(there);
    if (name.empty() || name == "." || name == "..") break;
    missing.insert(missing.begin(), name);
    const std::string up = os::ExtractFileDir(there);
    there = up.empty() ? "." : up;
  }
  if (!folder) return folder.Error();
  for (const std::string& name : missing) {
    there = JoinPath(there, name);
    const int err = MakeFolder(folder, name);
    if (err != 0 && err != EEXIST) return err;
    os::Dir next = folder.Open(name);
    if (!next) return next.Error();
    if (err == 0) destinationMade.push_back({folder.Again(), name, next.Again(), there});
    folder = std::move(next);
  }
  destination = std::move(folder);
  return 0;
}

os::Dir PackagePlacer::State::OpenMaking(const std::vector<std::string>& parts, std::vector<Made>& made,
                                         std::string& path, std::string& why) {
  os::Dir folder = destination.Again();
  path = destinationPath;
  for (const std::string& part : parts) {
    const std::string above = path;
    path = JoinPath(path, part);
    os::Dir next = folder.Open(part);
    int err = next ? 0 : next.Error();
    if (err == ENOENT) {
      err = MakeFolder(folder, part);
      if (err != 0 && err != EEXIST) {
        why = Refused(err, folder, "папку " + path + " не удалось создать: ");
        return {};
      }
      next = folder.Open(part);
      if (next) {
        Note(above, part);
        if (err == 0) made.push_back({folder.Again(), part, next.Again(), path});
      }
      err = next ? 0 : next.Error();
    }
    if (err != 0) {
      why = NotOpened(err, folder, path);
      return {};
    }
    folder = std::move(next);
  }
  return folder;
}

void PackagePlacer::State::RemoveFolders(std::vector<Made>& made, std::vector<std::string>& left) {
  for (auto m = made.rbegin(); m != made.rend(); ++m) {
    const int err = m->parent.RemoveFolder(m->name, m->folder);
    if (err == 0) {
      Forget(os::ExtractFileDir(m->path), m->name);
      continue;
    }
    // The deepest of them is named: the others hold it.
    if (err != ENOTEMPTY && err != EEXIST && err != ENOENT && err != ESTALE &&
        (left.empty() || !left.back().starts_with(m->path + "/")))
      left.push_back(m->path);
  }
}

void PackagePlacer::State::RemoveDeadStagings(const std::string& path, const os::Dir& folder) {
  if (cleaned.insert(path + "\n" + IdText(folder.Id())).second) RemoveDeadStagingsIn(folder, Names(path, folder));
}

Placement PackagePlacer::Place(const PackageToPlace& package, const std::function<bool()>& stop) {
  State& s = *state_;
  s.stop = stop;
  Placement placement;
  // Once the disc is gone nothing goes anywhere: not into a folder that took its path.
  if (s.gone) {
    placement.reason = kDiscGone;
    return placement;
  }
  if (!s.destination || s.destinationGiven != package.destination) {
    if (const int err = s.OpenDestination(package.destination); err != 0) {
      placement.reason = Refused(err, s.destination, "папку " + package.destination + " не удалось открыть: ");
      s.gone = placement.reason == kDiscGone;
      return placement;
    }
    // A run's destination is the one its first package found (another placer's, where the sort's
    // worker was started again).
    if (!package.destinationId.empty() && package.destinationId != IdText(s.destination.Id())) s.gone = true;
  } else if (s.destination.StillAt(package.destination) != 0) {
    s.gone = true;
  }
  if (s.gone) {
    placement.reason = kDiscGone;
    return placement;
  }
  placement.destinationId = IdText(s.destination.Id());
  // The names below the destination; a folder outside it is none of a sort's.
  const std::string base = JoinPath(package.destination, "");
  if (!package.folder.starts_with(base)) {
    placement.reason = "папка " + package.folder + " не лежит в папке назначения";
    return placement;
  }
  std::vector<std::string> parts;
  for (std::size_t at = base.size(); at < package.folder.size();) {
    const std::size_t end = std::min(package.folder.find('/', at), package.folder.size());
    if (end > at) parts.push_back(package.folder.substr(at, end - at));
    at = end + 1;
  }
  if (parts.empty()) {
    placement.reason = "папка " + package.folder + " не лежит в папке назначения";
    return placement;
  }
  const std::string name = parts.back();
  parts.pop_back();
  std::vector<State::Made> made;
  std::string path, why;
  const os::Dir parent = s.OpenMaking(parts, made, path, why);
  if (!parent) placement.reason = why;
  else placement = s.PlaceIn(package, parent, path, name);
  placement.destinationId = IdText(s.destination.Id());
  // The folders made for a package that went nowhere go with it (after its hidden folder).
  if (placement.outcome == Placement::Outcome::Failed || placement.outcome == Placement::Outcome::Stopped)
    s.RemoveFolders(made, placement.leftFolders);
  if (placement.reason == kDiscGone) s.gone = true;
  return placement;
}

Placement PackagePlacer::State::PlaceIn(const PackageToPlace& package, const os::Dir& parent,
                                        const std::string& parentPath, const std::string& name) {
  State& s = *this;
  const std::function<bool()>& stop = s.stop;
  Placement placement;
  s.RemoveDeadStagings(parentPath, parent);
  // A folder of the same files is looked for among all there are: the files met again stay where
  // they went before, even when a folder before it has been emptied since.
  const std::vector<int> there = s.NumbersThere(s.Names(parentPath, parent), name);
  std::set<int> taken(there.begin(), there.end());
  for (const int n : there) {
    const State::Holds holds = s.WhatFolderHolds(parent, parentPath, Numbered(name, n), package.files);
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
  // Where a folder's move carries its files, the package is copied into a hidden folder first, which
  // a list of the placement's names before it is made.
  std::optional<StagingList> list;
  std::optional<Staging> staging;
  std::vector<State::Written> written(package.files.size());
  if (s.movesCarryFiles) {
    list.emplace(parent);
    if (list->Error() != 0) {
      placement.reason =
          Refused(list->Error(), parent, "в папке " + parentPath + " не удалось создать папку для копий: ");
      return placement;
    }
    staging.emplace(parent, *list);
    if (!staging->Folder()) {
      placement.reason =
          Refused(staging->Error(), parent, "в папке " + parentPath + " не удалось создать папку для копий: ");
      return placement;
    }
    for (std::size_t i = 0; i < package.files.size(); ++i) {
      const std::string& file = package.files[i];
      bool reading = false;
      const int err = s.Copy(file, staging->Folder(), os::ExtractFileName(file), reading, written[i]);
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
  const DestinationLock lock(s.destination, false, stop);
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
    const std::string target = Numbered(name, number), targetPath = JoinPath(parentPath, target);
    int refused = 0;
    if (!s.movesCarryFiles) {
      State::Claimed claimed = State::Claimed::Failed;
      placement = s.FillClaimed(package, parent, parentPath, target, number, claimed);
      if (claimed != State::Claimed::Lost) return placement;
      placement = {};
    } else if (refused = staging->NameAs(target); refused == 0) {
      if (!s.unflushed.contains(parentPath)) s.unflushed.emplace(parentPath, parent.Again());
      s.Names(parentPath, parent).insert(target);
      // Named is not there: what the folder holds now is read back, through the folder the sort made.
      bool nothing = false;
      const std::string why = s.WhyNotWhole(staging->Folder(), targetPath, package.files, written, nothing);
      if (why.empty()) {
        placement.outcome = Placement::Outcome::Placed;
        placement.number = number;
        return placement;
      }
      if (!nothing) {
        // What stands there is no whole copy of the package: its copies go, and the folder with it
        // where it is still the one the sort made.
        for (const std::string& file : package.files) staging->Folder().Remove(os::ExtractFileName(file));
        const int removed = parent.RemoveFolder(target, staging->Folder());
        if (removed == 0) s.Forget(parentPath, target);
        else if (removed != ENOENT && removed != ESTALE) placement.leftFolders.push_back(targetPath);
        placement.reason = why;
        return placement;
      }
      // The move left the files behind: this folder and every later package are named file by file.
      s.movesCarryFiles = false;
      --number;
      continue;
    } else if (const os::Dir empty = parent.Open(target); empty && Mine(empty.Fd()) && empty.Entries().empty()) {
      // A file system that moves no folder onto an empty one (fusefat) takes the package file by file
      // into this user's empty folder of its name (one a sort made and could not fill); the next
      // packages still move. Another user's folder, empty or not, is another's.
      State::Claimed claimed = State::Claimed::Failed;
      placement = s.FillClaimed(package, parent, parentPath, target, number, claimed);
      if (claimed != State::Claimed::Lost) return placement;
      placement = {};
    } else if (refused != EEXIST) {
      placement.reason = Refused(refused, parent, "папку " + targetPath + " не удалось назвать: ");
      return placement;
    }
    // Another sort took it meanwhile: with these very reports, they are there already.
    s.Names(parentPath, parent).insert(target);
    taken.insert(number);
    if (s.WhatFolderHolds(parent, parentPath, target, package.files) == State::Holds::Same) {
      placement.outcome = Placement::Outcome::Already;
      placement.number = number;
      return placement;
    }
  }
  placement.reason = "в папке " + parentPath + " нет свободного имени для папки " + name;
  return placement;
}

PackagePlacer::State::Holds PackagePlacer::State::WhatFolderHolds(const os::Dir& parent, const std::string& parentPath,
                                                                  const std::string& name,
                                                                  const std::vector<std::string>& files) {
  // A link, a file, what cannot be opened under the name and another user's folder are another's.
  const os::Dir folder = parent.Open(name);
  if (!folder || !Mine(folder.Fd())) return Holds::Other;
  int err = 0;
  std::vector<os::DirEntry> entries = folder.Entries(&err);
  if (err != 0) return Holds::Other;
  if (std::any_of(entries.begin(), entries.end(), [](const os::DirEntry& e) { return e.name == kClaimName; })) {
    if (!ClearDeadClaim(parent, parentPath, name, folder)) return Holds::Other;
    if (!parent.Holds(name, folder.Fd())) return Holds::Nothing;
    entries = folder.Entries(&err);
    if (err != 0) return Holds::Other;
  }
  std::vector<std::string> reports;
  bool others = false;
  for (const os::DirEntry& e : entries) {
    // Folders below are other destinations; hidden files of the program's own are copies, protocols
    // and lists under way.
    if (e.kind == os::EntryKind::Folder || !os::MeantName(e.name).empty() || IsSortList(e.name)) continue;
    if (e.kind == os::EntryKind::File && MatchesReportMask(e.name)) reports.push_back(e.name);
    else others = true;
  }
  if (reports.empty()) return others ? Holds::Other : Holds::Nothing;
  // What else lies beside the reports is no report: the protocols a check of them wrote.
  if (reports.size() != files.size()) return Holds::Other;
  for (const std::string& file : files) {
    const std::string report = os::ExtractFileName(file);
    if (std::find(reports.begin(), reports.end(), report) == reports.end()) return Holds::Other;
    if (!SameBytes(file, folder, report)) return Holds::Other;
  }
  return Holds::Same;
}

bool PackagePlacer::State::SameBytes(const std::string& file, const os::Dir& folder, const std::string& name) {
  const int fb = folder.OpenFile(name);
  if (fb < 0) return false;
  const int fa = os::OpenRegularFile(file);
  struct stat sa {}, sb {};
  bool same = fa >= 0 && ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && sa.st_size == sb.st_size;
  const bool itself = same && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  piece.resize(kCopyPiece);
  otherPiece.resize(kCopyPiece);
  while (same && !itself && !Stopped()) {
    const ssize_t n = ReadFull(fa, piece.data(), kCopyPiece), m = ReadFull(fb, otherPiece.data(), kCopyPiece);
    same = n >= 0 && n == m && std::equal(piece.begin(), piece.begin() + n, otherPiece.begin());
    if (n < static_cast<ssize_t>(kCopyPiece)) break;
  }
  if (fa >= 0) ::close(fa);
  ::close(fb);
  return same && !Stopped();
}

bool PackagePlacer::State::ClearDeadClaim(const os::Dir& parent, const std::string& parentPath,
                                          const std::string& name, const os::Dir& folder) {
  const std::string claim(kClaimName);
  // Never a pipe that would hold the sort, never another user's: only a mark this user's sort made
  // says what of the folder is a sort's.
  int fd = folder.OpenFile(claim);
  if (fd < 0) return false;
  // Held by a sort that runs; one whose sort ended (killed) is free. Each line a hidden copy's name
  // that the sort gave in this folder, and nothing else: any other line makes the folder another's,
  // and nothing of it is taken.
  std::optional<std::vector<std::string>> names;
  if (Locked(fd, LOCK_EX | LOCK_NB) && folder.Holds(claim, fd)) names = ListedNames(fd);
  // Closed first, as a sort closes its own (FillClaimed). The folder the killed sort claimed goes
  // too once empty: nothing is left of that package.
  ::close(fd);
  if (!names) return false;
  Unclaim({&parent, name, &folder, *names, true});
  if (!parent.Holds(name, folder.Fd())) Forget(parentPath, name);
  return true;
}

int PackagePlacer::State::Copy(const std::string& file, const os::Dir& folder, const std::string& name, bool& reading,
                               Written& written) {
  reading = true;
  written.pieces.clear();
  const int in = os::OpenRegularFile(file);
  if (in < 0) return errno;
  reading = false;
  const int out = folder.Create(name);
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

int PackagePlacer::State::ReadBack(const os::Dir& folder, const std::string& name, const Written& written) {
  const int fd = folder.OpenFile(name);
  if (fd < 0) return errno == ENOENT ? kNotAsWritten : errno;
  piece.resize(kCopyPiece);
  int err = 0;
  for (const std::size_t hash : written.pieces) {
    const ssize_t n = ReadFull(fd, piece.data(), kCopyPiece);
    if (n < 0) err = errno;
    else if (std::hash<std::string_view>{}(std::string_view(piece.data(), static_cast<std::size_t>(n))) != hash)
      err = kNotAsWritten;
    if (err != 0) break;
  }
  // Nothing after what was written.
  if (err == 0) {
    const ssize_t n = ReadFull(fd, piece.data(), 1);
    err = n < 0 ? errno : n > 0 ? kNotAsWritten : 0;
  }
  ::close(fd);
  return err;
}

DestinationLock::DestinationLock(const std::string& folder, bool exclusive, const std::function<bool()>& stop) {
  if (folder.empty()) return;
  own_ = os::Dir::AtPath(folder);
  Take(own_.Fd(), exclusive, stop);
}

DestinationLock::DestinationLock(const os::Dir& folder, bool exclusive, const std::function<bool()>& stop) {
  Take(folder.Fd(), exclusive, stop);
}

void DestinationLock::Take(int fd, bool exclusive, const std::function<bool()>& stop) {
  if (fd < 0) return;
  const int how = exclusive ? LOCK_EX : LOCK_SH;
  for (;;) {
    if (::flock(fd, stop ? how | LOCK_NB : how) == 0) {
      fd_ = fd;
      return;
    }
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
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

Placement PackagePlacer::State::FillClaimed(const PackageToPlace& package, const os::Dir& parent,
                                            const std::string& parentPath, const std::string& target, int number,
                                            Claimed& claimed) {
  Placement placement;
  claimed = Claimed::Lost;
  const std::string targetPath = JoinPath(parentPath, target);
  const std::string claim(kClaimName);
  int made = MakeFolder(parent, target);
  if (made != 0 && made != EEXIST) {
    claimed = Claimed::Failed;
    placement.reason = Refused(made, parent, "папку " + targetPath + " не удалось создать: ");
    return placement;
  }
  Names(parentPath, parent).insert(target);
  os::Dir folder = parent.Open(target);
  // No folder is left empty, neither one this sort made nor one it found empty (which a move onto
  // it would have replaced); one this sort made that cannot be taken away is named.
  auto unmake = [&] {
    const int err = folder ? parent.RemoveFolder(target, folder) : ENOENT;
    if (err == 0) Forget(parentPath, target);
    else if (made == 0 && err != ENOENT && err != ESTALE) placement.leftFolders.push_back(targetPath);
  };
  if (!folder) {
    // A link or a file under the name is another's; a folder made and then unreachable is the disc's.
    if (folder.Error() == ELOOP || folder.Error() == ENOTDIR || made != 0) return placement;
    claimed = Claimed::Failed;
    placement.reason = Refused(folder.Error(), parent, "папку " + targetPath + " не удалось открыть: ");
    if (folder.Error() != ENOENT) placement.leftFolders.push_back(targetPath);
    return placement;
  }
  // A folder that was there is filled only where it is this user's.
  if (made == EEXIST && !Mine(folder.Fd())) return placement;
  // The mark is made once: the sort that makes it has the folder.
  int mark = folder.Create(claim);
  // An empty folder that takes no file (one a FAT stick pulled out left, mended since, to which
  // fusefat gives no room) is made anew, as a move onto it would replace it elsewhere.
  if (mark < 0 && errno != EEXIST && made == EEXIST && folder.Entries().empty()) {
    if (parent.RemoveFolder(target, folder) != 0) return placement;  // another's meanwhile
    if ((made = MakeFolder(parent, target)) != 0) {
      if (made == EEXIST) return placement;  // another sort's meanwhile
      claimed = Claimed::Failed;
      Forget(parentPath, target);
      placement.reason = Refused(made, parent, "папку " + targetPath + " не удалось создать: ");
      return placement;
    }
    folder = parent.Open(target);
    if (!folder) {
      claimed = Claimed::Failed;
      placement.reason = Refused(folder.Error(), parent, "папку " + targetPath + " не удалось открыть: ");
      placement.leftFolders.push_back(targetPath);
      return placement;
    }
    mark = folder.Create(claim);
  }
  if (mark < 0) {
    const int err = errno;
    if (err != EEXIST) {
      claimed = Claimed::Failed;
      placement.reason = Refused(err, folder, "в папку " + targetPath + " не удалось записать: ");
      unmake();
    }
    return placement;
  }
  Locked(mark, LOCK_EX);
  // Still the folder of that name, and empty but for the mark: a folder that holds anything else is
  // another's.
  const std::vector<os::DirEntry> there = folder.Entries();
  const bool ours = parent.Holds(target, folder.Fd()) && there.size() == 1 && there[0].name == claim;
  if (!ours) {
    ::close(mark);
    folder.Remove(claim);
    return placement;
  }
  claimed = Claimed::Yes;
  // Empty but for the mark: it goes again when the package does not go in.
  Claim live{&parent, target, &folder, {}, true};
  // Off the quick-exit clean-up however this ends: where an exception (no memory) leaves it listed
  // still, what it gave goes as a failure's does.
  struct Registered {
    Claim& claim;
    int mark;
    ~Registered() {
      std::lock_guard guard(g_stagingMutex);
      if (g_claims.erase(&claim) == 0) return;
      ::close(mark);
      Unclaim(claim);
    }
  } registered{live, mark};
  {
    std::lock_guard guard(g_stagingMutex);
    g_claims.insert(&live);
  }
  // Each copy is made under a hidden name that the mark lists before it is given, so that a sort
  // killed while it copies leaves nothing the next one cannot take away; the names the package's
  // files take are given once every copy is made, and are this run's alone to take away.
  auto given = [&](const std::string& name) {
    std::lock_guard guard(g_stagingMutex);
    live.names.push_back(name);
  };
  auto fail = [&](Placement::Outcome outcome, const std::string& file, const std::string& reason) {
    // Closed before it goes: a FUSE file system keeps a file removed while open under a hidden name
    // until it is closed, and its folder would not go.
    ::close(mark);
    {
      std::lock_guard guard(g_stagingMutex);
      Unclaim(live);
      g_claims.erase(&live);
    }
    // Gone, or not known to be (the disc does not answer): then named.
    if (!parent.Has(target) && errno == ENOENT) Forget(parentPath, target);
    else placement.leftFolders.push_back(targetPath);
    placement.outcome = outcome;
    placement.failedFile = file;
    placement.reason = reason;
    return placement;
  };
  std::vector<std::string> hidden;
  std::vector<Written> written(package.files.size());
  for (std::size_t i = 0; i < package.files.size(); ++i) {
    const std::string& file = package.files[i];
    hidden.push_back(NewHiddenName());
    given(hidden.back());
    bool reading = false;
    const int err =
        os::WriteAll(mark, hidden.back() + "\n") ? Copy(file, folder, hidden.back(), reading, written[i]) : errno;
    if (err == 0) continue;
    if (err < 0) return fail(Placement::Outcome::Stopped, {}, {});
    if (reading) return fail(Placement::Outcome::Failed, file, "файл не удалось прочитать: " + os::ErrorText(err));
    return fail(Placement::Outcome::Failed, file, WriteRefusal(err, folder, os::ExtractFileName(file), package.files));
  }
  for (std::size_t i = 0; i < package.files.size(); ++i) {
    const std::string& file = package.files[i];
    const std::string name = os::ExtractFileName(file);
    // Named in one step: a file's move, unlike a folder's, carries what it holds. Without that move,
    // a name the folder holds already (another that differs in case alone, where the file system
    // takes the two for one) is never replaced: the folder is this sort's.
    int err = folder.MoveNoReplace(hidden[i], folder, name);
    if (err == EINVAL || err == ENOSYS) {
      err = folder.Has(name) ? EEXIST : folder.Move(hidden[i], folder, name);
    }
    if (err == 0) given(name);
    if (err != 0) return fail(Placement::Outcome::Failed, file, WriteRefusal(err, folder, name, package.files));
    if (const int back = ReadBack(folder, name, written[i]); back != 0)
      return fail(Placement::Outcome::Failed, file, NotAsWritten(back, folder, targetPath, name));
  }
  folder.Flush();
  ::close(mark);
  {
    std::lock_guard guard(g_stagingMutex);
    folder.Remove(claim);
    g_claims.erase(&live);
  }
  folder.Flush();
  placement.outcome = Placement::Outcome::Placed;
  placement.number = number;
  return placement;
}

std::string PackagePlacer::State::WhyNotWhole(const os::Dir& folder, const std::string& path,
                                             const std::vector<std::string>& files, const std::vector<Written>& written,
                                             bool& nothing) {
  nothing = false;
  std::string why;
  for (std::size_t i = 0; i < files.size() && why.empty(); ++i) {
    const std::string name = os::ExtractFileName(files[i]);
    if (const int err = ReadBack(folder, name, written[i]); err != 0) why = NotAsWritten(err, folder, path, name);
  }
  nothing = !why.empty() && folder.Entries().empty();
  return why;
}

}  // namespace rovlak
