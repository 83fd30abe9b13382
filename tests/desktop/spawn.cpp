/*
 * Starts a program with posix_spawn under a filtered environment, its output going to a file, then
 * reaps it and reads that file back. Start and Finish share only the pid and the file name, so
 * both must get the same outFile. The other helpers prepare a child before it runs: they give it
 * private mounts where a folder is read-only or a tmpfs with no space left, or wrap its arguments
 * to change the user.
 */
#include "tests/desktop/spawn.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
  // A name in `set` is dropped here so that the value appended below is its only entry; with two,
  // the winner would depend on the program reading them.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    const std::string name = v.substr(0, v.find('='));
    if (name == "LANG" || name.starts_with("LC_") || name.starts_with("FIREBIRD") || name == "LD_LIBRARY_PATH" ||
        set.count(name))
      continue;
    env.push_back(v);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  // These hold pointers into the strings of `env` and `a`, so both vectors must be complete before
  // their pointers are taken: a later push_back could move the strings.
  std::vector<char*> envp, argv;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = args;
  for (std::string& v : a) argv.push_back(v.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Runs after the open, so that descriptor 2 shares descriptor 1's file offset and the two
  // streams do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // The error comes back as the result, not through errno. argv[0] is taken as a path, with no
  // search of PATH.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

Ended Finish(pid_t pid, const std::string& outFile) {
  Ended r;
  // waitpid with pid 0 would wait for any child of the process group. Skipping it leaves status at
  // -1, which Exited matches to no code.
  if (pid != 0) {
    while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
    }
  }
  r.output = test::ReadFile(outFile);
  return r;
}

namespace {

// A mount namespace of the calling process's own, its mounts private to it.
bool OwnMounts(const char* uidMap, const char* gidMap) {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Without the right for it, a user namespace of the child's own gives it.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The order matters: without privilege, the kernel refuses gid_map until setgroups is denied.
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
  // Where the inherited mounts are shared, later mounts would otherwise spread back to the
  // parent's namespace.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Copies the file `from` to `to`, making the folders above `to` that are not there.
bool CopyInto(const char* from, const char* to) {
  char folder[4096];
  const std::size_t length = std::strlen(to);
  if (length >= sizeof folder) return false;
  std::memcpy(folder, to, length + 1);
  // The search starts past the leading slash: for "/a/b/c" it makes "/a" and "/a/b", and leaves
  // "c" to the open below.
  for (char* slash = std::strchr(folder + 1, '/'); slash != nullptr; slash = std::strchr(slash + 1, '/')) {
    *slash = '\0';
    if (::mkdir(folder, 0777) != 0 && errno != EEXIST) return false;
    *slash = '/';
  }
  const int in = ::open(from, O_RDONLY), out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  bool copied = in >= 0 && out >= 0;
  char piece[65536];
  // End of file leaves `copied` true; a read error or a short write, as on a disk that fills up,
  // makes it false.
  for (ssize_t n; copied && (n = ::read(in, piece, sizeof piece)) != 0;) copied = n > 0 && ::write(out, piece, n) == n;
  if (in >= 0) ::close(in);
  if (out >= 0 && ::close(out) != 0) copied = false;
  return copied;
}

}  // namespace

bool ReadOnlyFolder(const char* folder, const char* uidMap, const char* gidMap) {
  // The folder is first bound onto itself to become a mount point, since only a mount can be
  // remounted read-only.
  return OwnMounts(uidMap, gidMap) && ::mount(folder, folder, nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

bool FullDisk(const char* folder, const char* const* seed, const char* uidMap, const char* gidMap) {
  if (!OwnMounts(uidMap, gidMap) || ::mount("tmpfs", folder, "tmpfs", 0, "size=1m") != 0) return false;
  // The seeds go in before the filler, which takes all the space they leave.
  for (; seed[0] != nullptr && seed[1] != nullptr; seed += 2)
    if (!CopyInto(seed[0], seed[1])) return false;
  char filler[4096];
  const std::size_t length = std::strlen(folder);
  if (length + 16 >= sizeof filler) return false;
  std::memcpy(filler, folder, length);
  std::memcpy(filler + length, "/.filler", 9);
  const int fd = ::open(filler, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  static char zeros[65536];
  // A short write still counts as progress; the loop ends on the failing call after it, whose
  // errno is read before close can change it.
  while (::write(fd, zeros, sizeof zeros) > 0) {
  }
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

std::vector<std::string> AsUser(uid_t who, std::vector<std::string> args) {
  if (who != 0) {
    const std::string id = std::to_string(who);
    args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
  }
  return args;
}

bool ExchangeNames(int dir, const char* a, const char* b) {
  return ::syscall(SYS_renameat2, dir, a, dir, b, RENAME_EXCHANGE) == 0;
}

}  // namespace rovlak::testing
