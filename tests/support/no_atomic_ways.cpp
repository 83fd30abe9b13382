#include "tests/support/no_atomic_ways.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rovlak::test {

namespace {
int* Refusals() { return static_cast<int*>(::dlsym(RTLD_DEFAULT, "rovlak_refused_ways")); }
int Counter(const char* name) {
  const int* n = static_cast<int*>(::dlsym(RTLD_DEFAULT, name));
  return n ? __atomic_load_n(n, __ATOMIC_SEQ_CST) : 0;
}
}  // namespace

int Namings() { return Counter("rovlak_namings"); }
int Unflushed() { return Counter("rovlak_unflushed"); }

bool WithoutAtomicWays() { return Refusals() != nullptr; }

int RefusedWays() {
  const int* n = Refusals();
  return n ? __atomic_load_n(n, __ATOMIC_SEQ_CST) : 0;
}

std::vector<std::string> EnvironmentWithoutAtomicWays(const std::string& folder, bool noRename) {
  std::vector<std::string> env;
  std::string asan = "ASAN_OPTIONS=";
  for (char** e = environ; *e; ++e) {
    const std::string v(*e);
    if (v.starts_with("ASAN_OPTIONS=")) asan = v + ":";
    else if (!v.starts_with("LD_PRELOAD=") && !v.starts_with("ROVLAK_NO_")) env.push_back(v);
  }
  // The sanitizers' runtime is no longer the first library: it must not refuse to start for that.
  env.push_back(asan + "verify_asan_link_order=0");
  env.push_back(std::string("LD_PRELOAD=") + ROVLAK_NO_ATOMIC_WAYS_SHIM);
  if (!folder.empty()) env.push_back("ROVLAK_NO_ATOMIC_WAYS=" + folder);
  if (noRename) env.push_back("ROVLAK_NO_RENAME=1");
  return env;
}

int RunThisTestWithoutAtomicWays(bool noRename) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> args{"/proc/self/exe",
                                std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  std::vector<std::string> env = EnvironmentWithoutAtomicWays("", noRename);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace rovlak::test
