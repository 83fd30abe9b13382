// The control groups that limit this thread: its memory, and how many processes and threads it may
// have (pids.max), which a container or a service manager sets and which reads like no other limit.
#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <algorithm>

#include "platform/os/control_groups.h"

namespace rovlak::os {

std::optional<std::uint64_t> NumberIn(const std::string& path, const char* key) {
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return std::nullopt;
  char line[256];
  std::optional<std::uint64_t> out;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    const char* at = line;
    if (key != nullptr) {
      const std::size_t n = std::strlen(key);
      if (std::strncmp(line, key, n) != 0) continue;
      at += n;
    }
    char* end = nullptr;
    const unsigned long long v = std::strtoull(at, &end, 10);
    if (end != at) out = v;
    break;
  }
  std::fclose(f);
  return out;
}

namespace {

// How many processes and threads a helper of ours holds when it runs: its own and the engine's.
constexpr std::uint64_t kHelperTasks = 12;

// The group of the process-count limit with the least room, when one has a limit.
struct TaskRoom {
  std::string group;  // as /proc names it
  std::uint64_t max = 0, current = 0;
};

std::optional<TaskRoom> LeastTaskRoom() {
  std::optional<TaskRoom> least;
  for (const GroupFolder& g : ControlGroupsOf("pids")) {
    const auto max = NumberIn(g.dir + "/pids.max"), current = NumberIn(g.dir + "/pids.current");
    if (!max || !current) continue;
    if (!least || *max - std::min(*max, *current) < least->max - std::min(least->max, least->current))
      least = TaskRoom{g.group, *max, *current};
  }
  return least;
}

// Whether ulimit -u can refuse this process a task: root's real user and an unlimited one it cannot.
bool UserLimitBinds() {
  struct rlimit limit {};
  return ::getuid() != 0 && ::getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

std::string TaskLimitText(const TaskRoom& room) {
  return "достигнут предел числа процессов и потоков контрольной группы (cgroup) " + room.group + ": " +
         std::to_string(room.max) + " (pids.max); завершите другие программы этой группы или увеличьте предел";
}

}  // namespace

std::vector<GroupFolder> ControlGroupsOf(std::string_view controller) {
  // The unified hierarchy (cgroup v2) stands at the root of /sys/fs/cgroup, or beside the older
  // one's controllers; an older hierarchy (v1) names its controllers in its line and its folder.
  std::vector<GroupFolder> out;
  FILE* f = std::fopen("/proc/thread-self/cgroup", "re");
  if (f == nullptr) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    const std::string_view text(line, std::strcspn(line, "\n"));
    const std::size_t first = text.find(':'), second = first == text.npos ? text.npos : text.find(':', first + 1);
    if (second == text.npos) continue;
    const std::string_view controllers = text.substr(first + 1, second - first - 1);
    std::string group(text.substr(second + 1));
    std::vector<std::string> roots;
    if (controllers.empty()) {
      roots = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"};
    } else {
      bool named = false;
      for (std::size_t at = 0; at <= controllers.size();) {
        const std::size_t comma = std::min(controllers.find(',', at), controllers.size());
        named = named || controllers.substr(at, comma - at) == controller;
        at = comma + 1;
      }
      if (!named) continue;
      roots = {"/sys/fs/cgroup/" + std::string(controllers)};
    }
    for (const std::string& root : roots)
      for (std::string up = group; !up.empty();) {
        out.push_back({root + (up == "/" ? "" : up), up, controllers.empty()});
        const std::size_t slash = up.rfind('/');
        up = up == "/" || slash == std::string::npos ? "" : slash == 0 ? "/" : up.substr(0, slash);
      }
  }
  std::fclose(f);
  return out;
}

std::string ProcessLimitText() {
  // A start takes two tasks, the intermediate and the program, but tasks that were there when it was
  // refused may have ended since (its intermediate has): a group short of room for a helper's is the
  // one, and so is any group with a limit where the user's limit cannot be what refused it.
  if (const auto room = LeastTaskRoom();
      room && (room->max - std::min(room->max, room->current) < kHelperTasks || !UserLimitBinds()))
    return TaskLimitText(*room);
  return "достигнут предел числа процессов пользователя (ulimit -u): завершите другие программы этого пользователя "
         "или увеличьте предел";
}

std::string ThreadStartText(int err) {
  std::string text = "не удалось запустить поток: ";
  if (err != EAGAIN) return text + ErrorText(err);
  // Threads that failed with it may have ended since: a group short of room for a helper's is the one.
  if (const std::string limit = HelperTaskLimitText(); !limit.empty()) return text + limit;
  // A thread counts as a process towards the user's limit.
  return text + "достигнут предел числа процессов пользователя (ulimit -u) или системы, или для потока не хватило "
                "памяти";
}

std::string HelperTaskLimitText() {
  const auto room = LeastTaskRoom();
  if (!room || room->max - std::min(room->max, room->current) >= kHelperTasks) return {};
  return TaskLimitText(*room);
}

int ThreadStartError() {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return 0;
  ::pthread_attr_setstacksize(&attr, PTHREAD_STACK_MIN);
  pthread_t thread;
  const int err = ::pthread_create(&thread, &attr, [](void*) -> void* { return nullptr; }, nullptr);
  ::pthread_attr_destroy(&attr);
  if (err == 0) ::pthread_join(thread, nullptr);
  return err;
}

std::uint64_t MemoryKills() {
  // The group's own events: its limit's kills and those of a limit above it that chose a process in it.
  for (const GroupFolder& g : ControlGroupsOf("memory")) {
    if (g.unified) {
      if (const auto kills = NumberIn(g.dir + "/memory.events", "oom_kill ")) return *kills;
    } else if (const auto kills = NumberIn(g.dir + "/memory.oom_control", "oom_kill ")) {
      return *kills;
    }
  }
  return 0;
}

}  // namespace rovlak::os
