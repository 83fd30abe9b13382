#include "desktop/core/packet_sort.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "desktop/core/library.h"
#include "platform/format/format.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace fs = std::filesystem;

std::string DestinationFolder(const std::string& destination, const SortValues& values) {
  std::string folder = destination + "/" + values.kind;
  if (!values.quarter.empty() && !values.year.empty()) folder += "/" + values.quarter + "_" + values.year;
  else if (values.quarter.empty() && !values.year.empty()) folder += "/" + values.year;
  if (!values.regNum.empty()) folder += "/" + values.regNum;
  return folder;
}

bool DestinationInsideSource(const std::string& source, const std::string& destination) {
  // By whole folder names of the real paths: a destination beside the source whose name begins with
  // the source's ("L" and "Lsorted") is not inside it, and another spelling of the same folder is.
  std::error_code ec;
  const fs::path src = fs::weakly_canonical(fs::absolute(source, ec), ec);
  if (ec) return false;
  const fs::path dst = fs::weakly_canonical(fs::absolute(destination, ec), ec);
  if (ec) return false;
  auto s = src.begin(), d = dst.begin();
  for (; s != src.end(); ++s, ++d) {
    if (s->empty()) continue;  // the trailing separator of "dir/"
    if (d == dst.end() || *s != *d) return false;
  }
  return true;
}

SortRead ReadSortValuesHere(const std::string& file, const std::function<bool()>& stop) {
  return SortValuesOfFile(file, stop, xml::ReadFirstTexts);
}

namespace {

constexpr std::size_t kCopyPiece = 1 << 20;

// A piece of a file, again after a signal.
ssize_t ReadSome(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

}  // namespace

CopyOutcome CopyToFolder(const std::string& file, const std::string& folder, const std::function<bool()>& stop,
                         std::string* error) {
  auto fail = [&](const std::string& what, int err) {
    if (error) *error = what + os::ErrorText(err);
    return CopyOutcome::Failed;
  };
  const std::string name = fs::path(file).filename().string();
  const int in = os::OpenRegularFile(file);
  if (in < 0) return fail("файл не удалось прочитать: ", errno);
  // The copy takes its name only when it is whole: a hidden name first, which no report has.
  static std::atomic<unsigned> counter{0};
  const std::string temp =
      JoinPath(folder, "." + name + ".copy-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return fail("в папку не удалось записать: ", err);
  }
  CopyOutcome outcome = CopyOutcome::Copied;
  int err = 0;
  std::string what;
  std::vector<char> piece(kCopyPiece);
  for (;;) {
    if (stop && stop()) {
      outcome = CopyOutcome::Stopped;
      break;
    }
    const ssize_t n = ReadSome(in, piece.data(), piece.size());
    if (n == 0) break;
    if (n < 0 || !os::WriteAll(out, std::string_view(piece.data(), static_cast<std::size_t>(n)))) {
      err = errno;
      what = n < 0 ? "файл не удалось прочитать: " : "в папку не удалось записать: ";
      outcome = CopyOutcome::Failed;
      break;
    }
  }
  ::close(in);
  if (::close(out) != 0 && outcome == CopyOutcome::Copied) {
    err = errno;
    what = "в папку не удалось записать: ";
    outcome = CopyOutcome::Failed;
  }
  if (outcome == CopyOutcome::Copied && ::rename(temp.c_str(), JoinPath(folder, name).c_str()) != 0) {
    err = errno;
    what = "файл не удалось назвать в папке: ";
    outcome = CopyOutcome::Failed;
  }
  if (outcome != CopyOutcome::Copied) ::unlink(temp.c_str());
  if (outcome == CopyOutcome::Failed) return fail(what, err);
  return outcome;
}

bool PacketSorter::Stopped() {
  stopped_ = stopped_ || (stopRequested && stopRequested());
  return stopped_;
}

void PacketSorter::sortDoc(const std::string& path) {
  FolderWalk walk(path, destination_);
  SortFolder(walk, path);
  skipped_.insert(skipped_.end(), walk.skipped().begin(), walk.skipped().end());
}

void PacketSorter::SortFolder(FolderWalk& walk, const std::string& path) {
  std::vector<Pending> pending;
  for (const FolderEntry& entry : walk.List(path)) {
    if (Stopped()) return;
    if (recurse_ && (entry.isFolder || entry.isFolderLink)) {
      const std::string sub = walk.Enter(path, entry);
      if (!sub.empty()) SortFolder(walk, sub);
      if (stopped_) return;
    }
    if (!entry.isFile || !MatchesReportMask(entry.name)) continue;
    const std::string full = JoinPath(path, entry.name);
    const SortRead read = library_ ? library_->ReadSortValues(full, [this] { return Stopped(); })
                                   : ReadSortValuesHere(full, [this] { return Stopped(); });
    if (read.outcome == SortRead::Outcome::Stopped || Stopped()) {
      stopped_ = true;
      return;
    }
    if (read.outcome == SortRead::Outcome::Unreadable) {
      left.push_back({full, "файл не удалось прочитать: " + read.reason});
      if (onProgress) onProgress(++files_);
      continue;
    }
    pending.push_back({entry.name, full, DestinationFolder(destination_, read.values)});
  }
  Place(pending);
}

bool PacketSorter::SameAsPlaced(const std::string& folder, const std::string& upperName, const std::string& file) {
  const std::string& placed = placed_[folder][upperName];
  struct stat a {}, b {};
  if (::stat(file.c_str(), &a) != 0 || ::stat(placed.c_str(), &b) != 0) return false;
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  if (a.st_size != b.st_size) return false;
  const int fa = os::OpenRegularFile(file), fb = os::OpenRegularFile(placed);
  bool same = fa >= 0 && fb >= 0;
  std::vector<char> x(kCopyPiece), y(kCopyPiece);
  while (same && !Stopped()) {
    const ssize_t n = ReadSome(fa, x.data(), x.size());
    if (n <= 0) {
      same = n == 0 && ReadSome(fb, y.data(), 1) == 0;
      break;
    }
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(n)) {
      const ssize_t m = ReadSome(fb, y.data() + got, static_cast<std::size_t>(n) - got);
      if (m <= 0) break;
      got += static_cast<std::size_t>(m);
    }
    same = got == static_cast<std::size_t>(n) && std::equal(x.begin(), x.begin() + n, y.begin());
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same && !stopped_;
}

void PacketSorter::Place(const std::vector<Pending>& pending) {
  // The reports of this folder by their destination folder, in the order first met.
  std::vector<std::pair<std::string, std::vector<const Pending*>>> groups;
  for (const Pending& p : pending) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == p.folder; });
    if (it == groups.end()) groups.push_back({p.folder, {&p}});
    else it->second.push_back(&p);
  }
  for (const auto& [folder, files] : groups) {
    // The first of the folder and its numbered siblings into which no file of the group would
    // bring another file of the same name.
    std::string target;
    int number = 1;
    for (;; ++number) {
      target = number == 1 ? folder : folder + " (" + std::to_string(number) + ")";
      const auto placed = placed_.find(target);
      bool clash = false;
      for (const Pending* p : files) {
        if (Stopped()) return;
        const std::string upper = text::UpperCase(p->name);
        if (placed != placed_.end() && placed->second.contains(upper) && !SameAsPlaced(target, upper, p->file)) {
          clash = true;
          break;
        }
      }
      if (stopped_) return;
      if (!clash) break;
    }
    std::error_code ec;
    fs::create_directories(target, ec);
    if (number > 1) {
      const std::string below = target.substr(std::min(target.size(), JoinPath(destination_, "").size()));
      apartFolders.push_back(below);
    }
    for (const Pending* p : files) {
      if (Stopped()) return;
      std::map<std::string, std::string>& here = placed_[target];
      const std::string upper = text::UpperCase(p->name);
      if (here.contains(upper)) {
        ++repeated;  // the same file, as the choice of the folder found
      } else if (ec) {
        left.push_back({p->file, "папку " + target + " не удалось создать: " + os::ErrorText(ec.value())});
      } else {
        std::string reason;
        const CopyOutcome outcome = CopyToFolder(p->file, target, [this] { return Stopped(); }, &reason);
        if (outcome == CopyOutcome::Stopped) return;
        if (outcome == CopyOutcome::Failed) {
          left.push_back({p->file, reason});
        } else {
          here[upper] = p->file;
          ++copied;
          if (number > 1) ++keptApart;
        }
      }
      if (onProgress) onProgress(++files_);
    }
  }
}

std::string PacketSorter::Summary() const {
  std::string s = std::string(stopped_ ? "Сортировка прервана." : "Сортировка завершена.") +
                  " Скопировано отчетов: " + std::to_string(copied) + ".";
  if (keptApart > 0) {
    s += "\nИз них скопировано отдельно, в папки с номером в скобках (в папку уже был скопирован другой файл с тем "
         "же именем из другой папки): " +
         std::to_string(keptApart) + ", в папки:" + ListedLines(apartFolders);
  }
  if (repeated > 0)
    s += "\nНе скопировано повторно (те же файлы, что уже скопированы из другой папки): " + std::to_string(repeated) + ".";
  if (!left.empty()) {
    std::vector<std::string> lines;
    for (const NotSorted& n : left) lines.push_back(n.file + ": " + n.reason);
    s += "\nНе отсортировано отчетов: " + std::to_string(left.size()) + ":" + ListedLines(lines);
  }
  if (!skipped_.empty()) s += "\n" + SkippedFoldersText(skipped_);
  if (stopped_) s += "\nОстальные отчеты не отсортированы.";
  return s;
}

}  // namespace rovlak
