#include "desktop/core/packet_sort.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "desktop/core/library.h"
#include "platform/format/format.h"
#include "platform/os/held_files.h"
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

}  // namespace

bool PacketSorter::Stopped() {
  stopped_ = stopped_ || (stopRequested && stopRequested());
  return stopped_;
}

void PacketSorter::Handled() {
  if (onProgress) onProgress(++files_);
}

std::vector<int> PacketSorter::NumbersThere(const std::string& folder) {
  const std::string parent = os::ExtractFileDir(folder), name = os::ExtractFileName(folder), base = name + " (";
  auto listed = namesIn_.find(parent);
  if (listed == namesIn_.end()) {
    const std::vector<std::string> names = os::ListDirectory(parent);
    listed = namesIn_.emplace(parent, std::set<std::string>(names.begin(), names.end())).first;
  }
  std::vector<int> numbers;
  // The names that begin with the folder's lie together.
  for (auto it = listed->second.lower_bound(name); it != listed->second.end() && it->starts_with(name); ++it) {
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

std::vector<std::string> PacketSorter::MakeFolders(const std::string& folder, int& err) {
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
    if (const auto listed = namesIn_.find(os::ExtractFileDir(f)); listed != namesIn_.end())
      listed->second.insert(os::ExtractFileName(f));
  }
  return made;
}

void PacketSorter::RemoveFolders(const std::vector<std::string>& made) {
  for (auto f = made.rbegin(); f != made.rend(); ++f) {
    if (::rmdir(f->c_str()) != 0) continue;
    if (const auto listed = namesIn_.find(os::ExtractFileDir(*f)); listed != namesIn_.end())
      listed->second.erase(os::ExtractFileName(*f));
  }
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
      Handled();
      continue;
    }
    if (!read.reason.empty()) unsortedWhy.push_back({full, read.reason});
    pending.push_back({entry.name, full, DestinationFolder(destination_, read.values)});
  }
  Place(path, pending);
}

void PacketSorter::Place(const std::string& source, const std::vector<Pending>& pending) {
  // The reports of this folder by their destination folder, in the order first met.
  std::vector<std::pair<std::string, std::vector<const Pending*>>> groups;
  for (const Pending& p : pending) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == p.folder; });
    if (it == groups.end()) groups.push_back({p.folder, {&p}});
    else it->second.push_back(&p);
  }
  for (const auto& [folder, files] : groups) {
    PlaceGroup(source, folder, files);
    if (stopped_) return;
  }
}

void PacketSorter::PlaceGroup(const std::string& source, const std::string& folder,
                              const std::vector<const Pending*>& files) {
  // A folder of the same files is looked for among all there are: the files met again stay where
  // they went before, even when a folder before it has been emptied since.
  const std::vector<int> there = NumbersThere(folder);
  std::vector<int> empty;
  for (const int n : there) {
    const Holds holds = WhatFolderHolds(Numbered(folder, n), files);
    if (Stopped()) return;
    if (holds == Holds::Nothing) empty.push_back(n);
    if (holds != Holds::Same) continue;
    repeated += static_cast<int>(files.size());
    sorted.push_back({source, Numbered(folder, n).substr(JoinPath(destination_, "").size()),
                      static_cast<int>(files.size()), n > 1, true});
    for (std::size_t i = 0; i < files.size(); ++i) Handled();
    return;
  }
  int number = 1;
  while (std::binary_search(there.begin(), there.end(), number) &&
         std::find(empty.begin(), empty.end(), number) == empty.end())
    ++number;
  const std::string target = Numbered(folder, number);
  if (!CopyAllOrNone(target, files)) return;
  copied += static_cast<int>(files.size());
  if (number > 1) keptApart += static_cast<int>(files.size());
  sorted.push_back({source, target.substr(JoinPath(destination_, "").size()), static_cast<int>(files.size()),
                    number > 1, false});
}

PacketSorter::Holds PacketSorter::WhatFolderHolds(const std::string& folder, const std::vector<const Pending*>& files) {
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
  for (const Pending* p : files) {
    if (std::find(reports.begin(), reports.end(), p->name) == reports.end()) return Holds::Other;
    if (!SameBytes(p->file, JoinPath(folder, p->name))) return Holds::Other;
  }
  return Holds::Same;
}

bool PacketSorter::SameBytes(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || sa.st_size != sb.st_size) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  const int fa = os::OpenRegularFile(a), fb = os::OpenRegularFile(b);
  bool same = fa >= 0 && fb >= 0;
  piece_.resize(kCopyPiece);
  otherPiece_.resize(kCopyPiece);
  while (same && !Stopped()) {
    const ssize_t n = ReadFull(fa, piece_.data(), kCopyPiece), m = ReadFull(fb, otherPiece_.data(), kCopyPiece);
    same = n >= 0 && n == m && std::equal(piece_.begin(), piece_.begin() + n, otherPiece_.begin());
    if (n < static_cast<ssize_t>(kCopyPiece)) break;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same && !stopped_;
}

bool PacketSorter::CopyAllOrNone(const std::string& folder, const std::vector<const Pending*>& files) {
  // Each copy is written unnamed (or hidden) in the folder and named only once all are whole; until
  // they are kept together, what a stop or a failure ends goes with them (os::NewFile).
  std::vector<std::unique_ptr<os::NewFile>> copies;
  std::string failed, reason;
  int err = 0;
  const std::vector<std::string> made = MakeFolders(folder, err);
  if (err != 0) {
    failed = files.front()->file;
    reason = "папку " + folder + " не удалось создать: " + os::ErrorText(err);
  }
  piece_.resize(kCopyPiece);
  for (const Pending* p : files) {
    if (!failed.empty() || Stopped()) break;
    const int in = os::OpenRegularFile(p->file);
    if (in < 0) {
      failed = p->file;
      reason = "файл не удалось прочитать: " + os::ErrorText(errno);
      break;
    }
    try {
      copies.push_back(std::make_unique<os::NewFile>(JoinPath(folder, p->name), MatchesReportMask));
      for (;;) {
        if (Stopped()) break;
        const ssize_t n = ReadFull(in, piece_.data(), kCopyPiece);
        if (n < 0) {
          failed = p->file;
          reason = "файл не удалось прочитать: " + os::ErrorText(errno);
          break;
        }
        if (n == 0) break;
        if (!os::WriteAll(copies.back()->Fd(), std::string_view(piece_.data(), static_cast<std::size_t>(n))))
          throw os::FileError("Не удалось записать файл", copies.back()->Path(), errno);
      }
    } catch (const os::FileError& e) {
      failed = p->file;
      reason = "в папку не удалось записать: " + os::ErrorText(e.Errno());
    }
    ::close(in);
  }
  for (std::size_t i = 0; failed.empty() && !stopped_ && i < copies.size(); ++i) {
    try {
      if (copies[i]->Name(copies[i]->Path())) continue;
      reason = "в папке " + folder + " это имя уже занято";
    } catch (const os::FileError& e) {
      reason = "файл не удалось назвать в папке: " + os::ErrorText(e.Errno());
    }
    failed = files[i]->file;
  }
  if (failed.empty() && !stopped_) {
    std::vector<os::NewFile*> all;
    for (const auto& c : copies) all.push_back(c.get());
    os::NewFile::KeepAll(all);
    for (std::size_t i = 0; i < files.size(); ++i) Handled();
    return true;
  }
  copies.clear();  // nothing of the package stays
  RemoveFolders(made);
  if (stopped_) return false;
  const std::string failedName = os::ExtractFileName(failed);
  for (const Pending* p : files) {
    left.push_back({p->file, p->file == failed ? reason
                                               : "не скопирован без файла " + failedName + " из той же папки"});
    Handled();
  }
  return false;
}

std::string PacketSorter::Summary() const {
  std::string s = stopped_ ? "Сортировка прервана." : "Сортировка завершена.";
  // Every package that is not where its reports name is named, however many went where they name:
  // the one corrected package of a month is what the user looks for.
  std::vector<std::string> apart, plain;
  for (const SortedFolder& f : sorted) {
    (f.numbered ? apart : plain)
        .push_back(f.source + " → " + f.folder + (f.already ? " (те же отчеты уже там: " : " (отчетов: ") +
                   std::to_string(f.reports) + ")");
  }
  if (!apart.empty()) {
    s += " В папки с номером в скобках (в папке без номера уже лежат другие файлы):";
    for (const std::string& line : apart) s += "\n- " + line;
  }
  s += std::string(apart.empty() ? " " : "\n") + "Скопировано отчетов: " + std::to_string(copied) +
       (keptApart > 0 ? ", из них в папки с номером: " + std::to_string(keptApart) : std::string()) +
       ". Те же отчеты уже там (не скопированы повторно): " + std::to_string(repeated) +
       ". Не отсортировано: " + std::to_string(left.size()) + ".";
  if (!plain.empty()) s += "\nКуда отсортированы " + std::string(apart.empty() ? "" : "остальные ") +
                           "папки отчетов:" + ListedLines(plain);
  if (!unsortedWhy.empty()) {
    std::vector<std::string> lines;
    for (const NotSorted& n : unsortedWhy) lines.push_back(n.file + ": " + n.reason);
    s += "\nОтсортировано в " + std::string(kUnsortedKind) + " отчетов: " + std::to_string(unsortedWhy.size()) + ":" +
         ListedLines(lines);
  }
  if (!left.empty()) {
    std::vector<std::string> lines;
    for (const NotSorted& n : left) lines.push_back(n.file + ": " + n.reason);
    s += "\nНе отсортированы:" + ListedLines(lines);
  }
  if (!skipped_.empty()) s += "\n" + SkippedFoldersText(skipped_);
  if (stopped_) s += "\nОстальные отчеты не отсортированы.";
  return s;
}

}  // namespace rovlak
