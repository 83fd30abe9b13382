// What limits this process beside its own limits (ulimit): the control groups it runs in.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os.h"

namespace rovlak::os {

// The first number of a file of /proc or of a control group, of the line that begins with `key`
// when one is given; nullopt for "max" or an unreadable file.
std::optional<std::uint64_t> NumberIn(const std::string& path, const char* key = nullptr);

// A folder of a control group that may limit this thread by `controller`.
struct GroupFolder {
  std::string dir;    // under /sys/fs/cgroup
  std::string group;  // as /proc names it
  bool unified;       // of the unified hierarchy (cgroup v2)
};
// Those of every hierarchy that may hold the controller, each from the thread's own group up to
// the root. A folder of a hierarchy that is not mounted where it is looked for is among them, and
// has none of the controller's files.
std::vector<GroupFolder> ControlGroupsOf(std::string_view controller);

}  // namespace rovlak::os
