#include "db/BuildReferenceDb.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace rovlak {
namespace fs = std::filesystem;
namespace {

std::string Quoted(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    r += c;
    if (c == '\'') r += '\'';
  }
  return r + "'";
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program with its output going to logPath; returns its exit status (-1 when it did
// not end normally). The tools read file names in the character set of their locale: UTF-8, so that
// a build folder with Cyrillic letters works in any locale of the build. The engine keeps its locks
// in `lockDir`: the database being built is nobody else's, and the shared lock folder may belong to
// another user.
int Run(const std::vector<std::string>& args, const std::string& logPath, const std::string& lockDir) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  static char kUtf8[] = "LC_ALL=C.UTF-8";
  std::string lock = "FIREBIRD_LOCK=" + lockDir;
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "LC_ALL=", 7) != 0 && std::strncmp(*e, "FIREBIRD_LOCK=", 14) != 0) env.push_back(*e);
  env.push_back(kUtf8);
  env.push_back(lock.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("Cannot run " + args[0] + ": " + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("Lost the process of " + args[0]);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void BuildReferenceDb(const std::string& isql, const std::string& sqlDir, const std::string& outPath,
                      const std::string& gfix) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(sqlDir)) {
    if (e.is_regular_file() && e.path().extension() == ".sql") files.push_back(fs::absolute(e.path()));
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) throw std::runtime_error("No SQL files in " + sqlDir);

  const fs::path out = fs::absolute(outPath);
  fs::create_directories(out.parent_path());
  const std::string stem = out.string() + "." + std::to_string(::getpid());
  const fs::path tmp = stem + ".new";
  const fs::path script = stem + ".sql";
  const fs::path log = stem + ".log";
  const fs::path lock = stem + ".lock";
  fs::remove(tmp);
  fs::remove_all(lock);
  fs::create_directory(lock);

  {
    std::ofstream s(script, std::ios::binary);
    s << "SET SQL DIALECT 3;\n"
      << "CREATE DATABASE " << Quoted(tmp.string()) << " PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1251;\n";
    // The files' text itself, not isql's INPUT: INPUT reads a path only up to its first quote.
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      if (!in) throw std::runtime_error("Cannot read " + f.string());
      s << in.rdbuf() << "\n";
    }
    s << "COMMIT;\n";
    if (!s) throw std::runtime_error("Cannot write " + script.string());
  }
  int rc = Run({isql, "-q", "-b", "-ch", "UTF8", "-i", script.string()}, log.string(), lock.string());
  if (rc == 0 && !gfix.empty())
    rc = Run({gfix, "-mode", "read_only", "-user", "SYSDBA", tmp.string()}, log.string(), lock.string());
  const std::string output = ReadAll(log);
  fs::remove(script);
  fs::remove(log);
  fs::remove_all(lock);
  if (rc != 0 || !fs::exists(tmp)) {
    fs::remove(tmp);
    throw std::runtime_error("Building " + out.string() + " failed:\n" + output);
  }
  if (!gfix.empty()) {
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
  }
  fs::rename(tmp, out);
}

}  // namespace rovlak
