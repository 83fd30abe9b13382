// A FUSE file system mounted by a test, and the FAT image it may mount.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rovlak::test {

// Runs a tool with its output thrown away: its exit code, 127 when it cannot be run.
inline int RunTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

// A FUSE file system the test mounts (the mount point is the last argument) and takes away again.
// `Why` tells why it could not be mounted: no FUSE in this system (a container without /dev/fuse),
// or none open to this user, or no such tool (scripts/install-deps.sh --tests installs them). A tool
// may say that it could not mount and still exit 0 (fusefat does): mounted is what the point shows.
class FuseMount {
 public:
  explicit FuseMount(std::vector<std::string> command) : point_(command.back()) {
    std::filesystem::create_directories(point_);
    if (!std::filesystem::exists("/dev/fuse")) {
      why_ = "this system has no FUSE (/dev/fuse)";
      return;
    }
    const std::string tool = command[0];
    const int code = RunTool(std::move(command));
    if (code == 0 && Mounted()) mounted_ = true;
    else if (code == 127) why_ = tool + " is not installed";
    else if (::access("/dev/fuse", R_OK | W_OK) != 0) why_ = "FUSE (/dev/fuse) is not open to this user";
    else why_ = tool + " could not mount a file system here";
  }
  ~FuseMount() {
    if (mounted_) RunTool({"fusermount", "-u", "-z", point_});
  }
  const std::string& Why() const { return why_; }

 private:
  // Whether a file system other than its folder's stands at the point.
  bool Mounted() const {
    struct stat point {}, parent {};
    return ::stat(point_.c_str(), &point) == 0 && ::stat((point_ + "/..").c_str(), &parent) == 0 &&
           point.st_dev != parent.st_dev;
  }

  std::string point_, why_;
  bool mounted_ = false;
};

// A FAT image of `kib` kilobytes, made as a user's stick is formatted.
inline bool MakeFatImage(const std::string& path, int kib = 8192) {
  for (const char* tool : {"mkfs.fat", "/sbin/mkfs.fat", "/usr/sbin/mkfs.fat"})
    if (const int code = RunTool({tool, "-C", path, std::to_string(kib)}); code != 127) return code == 0;
  return false;
}

// Mends a FAT image as a system does a stick that was pulled out while written: true once it holds
// no error (fsck.fat's 0, or 1 for errors it mended).
inline bool RepairFatImage(const std::string& path) {
  for (const char* tool : {"fsck.fat", "/sbin/fsck.fat", "/usr/sbin/fsck.fat"})
    if (const int code = RunTool({tool, "-a", "-w", path}); code != 127) return code == 0 || code == 1;
  return false;
}

}  // namespace rovlak::test
