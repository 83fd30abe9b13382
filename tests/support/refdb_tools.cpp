// The engine's own tools, run on a test's database as its administrator would run them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/refdb.h"
#include "tests/support/tempdir.h"

extern char** environ;

namespace rovlak::test {

namespace {

// The tool's output, or std::runtime_error with it where the tool failed.
std::string RunTool(std::vector<std::string> args, const std::string& input) {
  const TempDir dir;
  const std::string in = dir.File("in.sql"), out = dir.File("out.txt");
  WriteBytes(in, input);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // The tools take the application folder's configuration, as the library's engines take its
  // settings, and the lock folder the caller's environment names.
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "FIREBIRD=", 9) != 0) variables.emplace_back(*e);
  std::error_code ec;
  const std::filesystem::path app = std::filesystem::canonical(ROVLAK_APP_DIR, ec);
  variables.push_back("FIREBIRD=" + (ec ? std::string(ROVLAK_APP_DIR) : app.string()));
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (started != 0 || waitpid(pid, &status, 0) != pid) throw std::runtime_error("Cannot run " + args[0]);
  const std::string said = ReadFile(out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed: " + said);
  return said;
}

}  // namespace

std::string RunSql(const std::string& database, const std::string& sql) {
  return RunTool({ROVLAK_ISQL, "-q", "-b", "-ch", "UTF8", "-user", "SYSDBA", database}, sql + "\ncommit;\n");
}

void MarkReadOnly(const std::string& database, bool readOnly) {
  RunTool({ROVLAK_GFIX, "-mode", readOnly ? "read_only" : "read_write", "-user", "SYSDBA", database}, "");
}

}  // namespace rovlak::test
