#include "tests/desktop/spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/tempdir.h"

extern char** environ;

namespace rovlak::testing {

bool Ended::Exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

pid_t Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& set,
            const std::string& outFile) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    const std::string name = v.substr(0, v.find('='));
    if (name == "LANG" || name.starts_with("LC_") || name.starts_with("FIREBIRD") || name == "LD_LIBRARY_PATH" ||
        set.count(name))
      continue;
    env.push_back(v);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = args;
  for (std::string& v : a) argv.push_back(v.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

Ended Finish(pid_t pid, const std::string& outFile) {
  Ended r;
  if (pid != 0) {
    while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
    }
  }
  r.output = test::ReadFile(outFile);
  return r;
}

bool ReadOnlyFolder(const char* folder, const char* uidMap, const char* gidMap) {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Without the right for it, a user namespace of the child's own gives it.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const struct {
      const char* file;
      const char* text;
    } maps[] = {{"/proc/self/setgroups", "deny"}, {"/proc/self/uid_map", uidMap}, {"/proc/self/gid_map", gidMap}};
    for (const auto& m : maps) {
      const int fd = ::open(m.file, O_WRONLY);
      const bool written = fd >= 0 && ::write(fd, m.text, std::strlen(m.text)) > 0;
      if (fd >= 0) ::close(fd);
      if (!written) return false;
    }
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(folder, folder, nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace rovlak::testing
