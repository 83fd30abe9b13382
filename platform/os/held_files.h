// Hidden files of the program's own, held locked while a call writes them, and the clean-up of those
// a call killed outright left behind.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rovlak::os {

// Creates a hidden file of the program's own in the folder of `path` (".NAME.rovlak-R-C.tmp", NAME
// the name of `path`): its name carries a check figure a user's file never carries by accident. It is
// open for reading and writing and locked for as long as the descriptor stays open, so that no
// clean-up takes it for a dead call's. Returns the descriptor and sets `hidden` to its path; -1 with
// errno set when it cannot be created.
int CreateHeldFile(const std::string& path, unsigned mode, std::string& hidden);
// The same in an open folder: `hidden` is set to the bare name.
class Folder;
int CreateHeldFile(const Folder& folder, const std::string& name, unsigned mode, std::string& hidden);

// A new hidden name for `name` in `folder` (as CreateHeldFile gives), at random; marked with the
// mount it is made through where that is known (MountTag).
std::string HiddenName(const std::string& folder, const std::string& name,
                       std::optional<std::uint32_t> mount = std::nullopt);

// The name a hidden file of the program's own was made for; empty for any other name.
std::string_view MeantName(std::string_view hidden);
// The mount a hidden file of the program's own was made through, where its name says so.
std::optional<std::uint32_t> MountOf(std::string_view hidden);
// What tells the mount of the folder open as `dirFd` on this machine from any other: its device
// (each mount through FUSE, each share, has one of its own) and the machine's boot. Nothing where
// the folder cannot be looked at.
std::optional<std::uint32_t> MountTag(int dirFd);

// Whether a hidden file's copy cut short (a name it was being copied into) goes with it.
enum class CutCopies { Keep, Remove };

// Removes the hidden files of the program's own in `folder` that no process holds, that this user
// owns and whose meant name `ours` accepts; with CutCopies::Remove also a file of this user's under
// that name (or the name numbered "-2", "-3"…) that `ours` accepts and that holds fewer than the
// hidden file's bytes, all of them its first. A colleague's file, planted or left, is never removed,
// nor anything on its account. Where a lock may not reach every process that writes in the folder
// (a file system whose locks stay inside one mount or one machine: FUSE, network shares), only what
// was made through this very mount on this machine is removed: every writer of it shares the locks.
void RemoveAbandoned(const std::string& folder, const std::function<bool(std::string_view)>& ours, CutCopies cut);
void RemoveAbandoned(const Folder& folder, const std::function<bool(std::string_view)>& ours, CutCopies cut);

}  // namespace rovlak::os
