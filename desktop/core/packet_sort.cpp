#include "desktop/core/packet_sort.h"

#include <algorithm>
#include <vector>

#include "desktop/core/library.h"
#include "platform/format/format.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {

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
  const auto names = [](const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < path.size();) {
      const std::size_t end = std::min(path.find('/', at), path.size());
      if (end > at) parts.push_back(path.substr(at, end - at));
      at = end + 1;
    }
    return parts;
  };
  const std::string src = os::ResolvedAsFarAsThere(source), dst = os::ResolvedAsFarAsThere(destination);
  if (src.empty() || dst.empty()) return false;
  const std::vector<std::string> s = names(src), d = names(dst);
  return s.size() <= d.size() && std::equal(s.begin(), s.end(), d.begin());
}

SortRead ReadSortValuesHere(const std::string& file, const std::function<bool()>& stop) {
  return SortValuesOfFile(file, stop, xml::ReadFirstTexts);
}

namespace {

bool IsDiscReason(std::string_view reason) { return reason == kNoRoomLeft || reason == kDiscGone; }

// "на диске…" as a sentence begins: "На диске…".
std::string Capitalised(std::string_view words) {
  const std::size_t first = text::OffsetOfChar(words, 1);
  return text::UpperCase(words.substr(0, first)) + std::string(words.substr(first));
}

}  // namespace

bool PacketSorter::Stopped() {
  stopped_ = stopped_ || (stopRequested && stopRequested());
  return stopped_;
}

void PacketSorter::Handled() {
  if (onProgress) onProgress(++files_);
}

void PacketSorter::sortDoc(const std::string& path) {
  FolderWalk walk(path, destination_);
  SortFolder(walk, path);
  skipped_.insert(skipped_.end(), walk.skipped().begin(), walk.skipped().end());
  // The reports below that a sort of this folder alone passed by are counted, so that the user knows
  // of them; a folder the count cannot read is no business of this sort's.
  if (!recurse_ && !stopped_) {
    FolderWalk below(path, destination_);
    for (const FolderEntry& entry : below.List(path)) {
      if (!entry.isFolder && !entry.isFolderLink) continue;
      if (const std::string sub = below.Enter(path, entry); !sub.empty()) reportsBelow += ReportsIn(below, sub);
    }
  }
}

int PacketSorter::ReportsIn(FolderWalk& walk, const std::string& path) {
  int reports = 0;
  for (const FolderEntry& entry : walk.List(path)) {
    if (Stopped()) return reports;
    if (entry.isFolder || entry.isFolderLink) {
      if (const std::string sub = walk.Enter(path, entry); !sub.empty()) reports += ReportsIn(walk, sub);
    } else if (entry.isFile && MatchesReportMask(entry.name)) {
      ++reports;
    }
  }
  return reports;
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
  PackageToPlace package{destination_, folder, {}, destinationId_};
  for (const Pending* p : files) package.files.push_back(p->file);
  const std::function<bool()> stop = [this] { return Stopped(); };
  Placement placement;
  // A disc gone stops the placing: the rest is counted, never placed elsewhere.
  if (discGone_) placement.reason = kDiscGone;
  else placement = library_ ? library_->PlacePackage(package, stop) : placer_.Place(package, stop);
  if (destinationId_.empty()) destinationId_ = placement.destinationId;
  discGone_ = discGone_ || placement.reason == kDiscGone;
  const int count = static_cast<int>(files.size());
  switch (placement.outcome) {
    case Placement::Outcome::Stopped: stopped_ = true; return;
    case Placement::Outcome::Failed: {
      // The disc's reason is every file's, said once with the count; another is the file's it failed
      // at, and the others of the package went without it.
      const bool disc = IsDiscReason(placement.reason);
      if (disc) ++packagesKeptOut[placement.reason];
      leftFolders.insert(leftFolders.end(), placement.leftFolders.begin(), placement.leftFolders.end());
      for (const Pending* p : files) {
        const bool failed = disc || placement.failedFile.empty() || p->file == placement.failedFile;
        left.push_back({p->file, failed ? placement.reason
                                        : "не скопирован без файла " + os::ExtractFileName(placement.failedFile) +
                                              " из той же папки"});
        // Named once: among those not sorted, not among those sorted as unsorted.
        std::erase_if(unsortedWhy, [&](const NotSorted& n) { return n.file == p->file; });
      }
      break;
    }
    case Placement::Outcome::Already: repeated += count; break;
    case Placement::Outcome::Placed:
      copied += count;
      if (placement.number > 1) keptApart += count;
      break;
  }
  if (placement.outcome != Placement::Outcome::Failed) {
    const std::string name = placement.number == 1 ? folder : folder + " (" + std::to_string(placement.number) + ")";
    sorted.push_back({source, name.substr(JoinPath(destination_, "").size()), count, placement.number > 1,
                      placement.outcome == Placement::Outcome::Already});
  }
  for (int i = 0; i < count; ++i) Handled();
}

std::string PacketSorter::Summary() const {
  std::string s = stopped_ ? "Сортировка прервана." : "Сортировка завершена.";
  // A full or missing disc first, once, with how much it kept out: that is what the user must mend.
  const auto ofDisc = [](const NotSorted& n) { return IsDiscReason(n.reason); };
  const long keptOut = std::count_if(left.begin(), left.end(), ofDisc);
  for (const auto& [reason, packages] : packagesKeptOut) {
    const long reports = std::count_if(left.begin(), left.end(), [&](const NotSorted& n) { return n.reason == reason; });
    s += " " + Capitalised(reason) + ": не отсортировано пакетов: " + std::to_string(packages) +
         " (отчетов: " + std::to_string(reports) + ").";
  }
  if (!leftFolders.empty())
    s += "\nПапки, которые сортировка не смогла ни заполнить, ни удалить (диск не ответил); их заполнит "
         "или удалит следующая сортировка тех же отчетов в эту папку:" + ListedLines(leftFolders);
  // What follows a list begins a line of its own.
  const auto next = [&] { return leftFolders.empty() ? " " : "\n"; };
  // Every package that is not where its reports name is named, however many went where they name:
  // the one corrected package of a month is what the user looks for.
  std::vector<std::string> apart, plain;
  for (const SortedFolder& f : sorted) {
    (f.numbered ? apart : plain)
        .push_back(f.source + " → " + f.folder + (f.already ? " (те же отчеты уже там: " : " (отчетов: ") +
                   std::to_string(f.reports) + ")");
  }
  if (!apart.empty()) {
    s += next() + std::string("В папки с номером в скобках (в папке без номера уже лежат другие файлы):");
    for (const std::string& line : apart) s += "\n- " + line;
  }
  s += std::string(apart.empty() ? next() : "\n") + "Скопировано отчетов: " + std::to_string(copied) +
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
  if (keptOut < static_cast<long>(left.size())) {
    // A reason of several reports (a link in place of their folder) is said once, with how many.
    std::vector<std::pair<std::string, std::vector<std::string>>> byReason;
    for (const NotSorted& n : left) {
      if (ofDisc(n)) continue;
      auto it = std::find_if(byReason.begin(), byReason.end(), [&](const auto& r) { return r.first == n.reason; });
      if (it == byReason.end()) byReason.push_back({n.reason, {n.file}});
      else it->second.push_back(n.file);
    }
    std::vector<std::string> lines;
    for (const auto& [reason, files] : byReason) {
      if (files.size() == 1) {
        lines.push_back(files[0] + ": " + reason);
        continue;
      }
      std::string named;
      for (std::size_t i = 0; i < files.size() && i < 3; ++i) named += (i > 0 ? ", " : "") + files[i];
      if (files.size() > 3) named += " и еще " + std::to_string(files.size() - 3);
      lines.push_back(Capitalised(reason) + " (отчетов: " + std::to_string(files.size()) + "): " + named);
    }
    s += "\nНе отсортированы" + std::string(keptOut > 0 ? " по другим причинам:" : ":") + ListedLines(lines);
  }
  if (reportsBelow > 0)
    s += "\nВо вложенных папках не отсортировано отчетов: " + std::to_string(reportsBelow) +
         ". Чтобы отсортировать и их, отметьте «Сортировать отчеты во вложенных папках» и запустите сортировку снова.";
  if (!skipped_.empty()) s += "\n" + SkippedFoldersText(skipped_);
  if (stopped_) s += "\nОстальные отчеты не отсортированы.";
  return s;
}

}  // namespace rovlak
