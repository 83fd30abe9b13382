// The files of a package: the report's folder holds the calculation, packs, inventories and
// registers of one payer and department, named by the fund's convention. Also the one way a file
// name written inside a report reaches a file.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rovlak {

namespace os {
class Folder;
}

// The package mask of a report's file name (name part, upper case): "ZYK-700-Y-????-ORG-", the
// registration part (15 characters from 20), "DCK-?????-", the department part (11 characters
// from the first "DPT"; from the start when there is none), "DCK-?????" and the tail (from
// character 65 on). "?" stands for one character.
std::string PackageMask(std::string_view upperName);

struct PackageFile {
  std::string name;       // as the folder holds it
  std::string realPath;   // the folder as given and the name: what tells files apart and names them
  std::string upperName;  // as findings and the summary show it
  // Why the name is never opened, as an errno value of os::Folder::Read; 0 for a regular file of the
  // folder. A name that stands for no regular file (a device, a FIFO, a socket) or a link out of the
  // folder is listed all the same: loading it fails as a file that cannot be read, and says why.
  int unreadable = 0;
  // What the name leads to (a link inside the folder followed), 0 and 0 where that is not known: two
  // names of one file (a second hard link) are one file, and names that differ in letter case alone
  // are two files where they lead to two.
  std::uint64_t device = 0, inode = 0;
  // The folder as the call opened it, once: the file is read through it (LoadedFile), and so is every
  // other file of the folder the call lists or a report names.
  std::shared_ptr<const os::Folder> folder;
};

// A report handed in by its path: its folder opened, and the name taken as a listing of it takes it
// (a link out of the folder is named as such and never opened), in the listing's spelling where the
// file system finds the file by another too (one that folds case). A name that leads to nothing
// there is taken too: loading it says why.
PackageFile NamedFile(const std::string& realPath);
// The same in its folder as the caller opened it (the folder part of realPath), which the call then
// writes its protocols into as well.
PackageFile NamedFile(std::shared_ptr<const os::Folder> folder, const std::string& realPath);

// The files of the report's folder whose names match the report's mask without regard to case, in
// name order. The report itself is always one of them, also when the mask misses its name. A name
// counts when it leads to a regular file inside the folder, links followed only while they stay
// inside it, or, unreadable, to something that is neither a regular file nor a folder, wherever it
// is, or when it is a link out of the folder to anything but a folder. The folder is the report's,
// as it was opened: never looked up again by its path. A folder that cannot be listed whole (refused,
// or failing part-way) gives the report alone, and `listError` (when asked) says why (an errno value;
// 0 for a whole listing).
std::vector<PackageFile> ListPackageFiles(const PackageFile& report, int* listError = nullptr);

// The same with another mask ("?" one character, compared with the upper-cased names).
std::vector<PackageFile> ListMatchingFiles(const PackageFile& report, std::string_view mask, int* listError = nullptr);

// A file named inside the report `from` (a pack of an inventory line or of section 2.5 of a
// calculation), in from's folder. Only a bare name is taken: no "/" or "\", not "." or "..", not
// empty. The name as spelt is opened beneath the folder first, so a folder that may be passed
// through but not listed still leads to it, and is known by the listing's spelling of the file it
// finds (os::Folder::ListedName: one file is one name whatever the spelling on a file system that
// folds case); else it is looked up among the files of the folder without regard to case, as the
// listing above takes them, or, in a folder that cannot be listed whole, opened by the name in upper
// and in lower case, the spellings a copy or a stick gives a name. Nothing when the name is refused
// or no such file exists: the caller then files its own "missing file" finding.
std::optional<PackageFile> FindNamedFile(const PackageFile& from, std::string_view name);

// A key that is the same for one file by whichever of its names it was found: its device and inode,
// else (not known) its real path.
std::string FileKey(const PackageFile& file);

// A name is held by a list of names, compared without regard to case.
bool NameListHolds(const std::vector<std::string>& names, std::string_view name);

}  // namespace rovlak
