/*
 * Tells whether the interposer is preloaded, reads its counters, and starts a test again with it.
 * The counters are found by name at run time, so a process without the interposer still runs and
 * simply reads 0. RunThisTestWithoutAtomicWays builds the child's environment, adds a mark with
 * the test's name, and waits for the child's exit code.
 */
#include "tests/support/no_atomic_ways.h"

#include "tests/support/preload.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace rovlak::test {

namespace {
// Marks the re-run of a test, with the test's name: a re-run that still lacks the interposer fails
// instead of running itself again without end.
constexpr const char* kRerun = "ROVLAK_RERUN_WITHOUT_ATOMIC_WAYS";
// The interposer; tests of the re-run name one that cannot be loaded.
std::string Shim() {
  const char* shim = std::getenv("ROVLAK_SHIM_NO_ATOMIC_WAYS");
  return shim != nullptr && *shim != '\0' ? shim : ROVLAK_NO_ATOMIC_WAYS_SHIM;
}
// Null when no loaded library exports the counter; WithoutAtomicWays rests on this.
int* Refusals() { return static_cast<int*>(::dlsym(RTLD_DEFAULT, "rovlak_refused_ways")); }
int Counter(const char* name) {
  const int* n = static_cast<int*>(::dlsym(RTLD_DEFAULT, name));
  // Read atomically because the interposer adds to it from whichever thread makes a call. A 0
  // means either no event or no interposer.
  return n ? __atomic_load_n(n, __ATOMIC_SEQ_CST) : 0;
}
}  // namespace

int Namings() { return Counter("rovlak_namings"); }
int Unflushed() { return Counter("rovlak_unflushed"); }
int EmptyNames() { return Counter("rovlak_empty_names"); }

bool WithoutAtomicWays() { return Refusals() != nullptr; }

int RefusedWays() {
  const int* n = Refusals();
  return n ? __atomic_load_n(n, __ATOMIC_SEQ_CST) : 0;
}

std::vector<std::string> EnvironmentWithoutAtomicWays(const std::string& folder, bool noRename) {
  std::vector<std::string> env;
  std::string asan = "ASAN_OPTIONS=";
  // Inherited preloads, folder settings and marks are dropped, so the child sees those of this
  // call only. ROVLAK_SYNC_WATCH and the other variables pass through.
  for (char** e = environ; *e; ++e) {
    const std::string v(*e);
    // Existing options are kept: "ASAN_OPTIONS=a=1" ends as
    // "ASAN_OPTIONS=a=1:verify_asan_link_order=0".
    if (v.starts_with("ASAN_OPTIONS=")) asan = v + ":";
    else if (!v.starts_with("LD_PRELOAD=") && !v.starts_with("ROVLAK_NO_") && !v.starts_with(kRerun)) env.push_back(v);
  }
  // The sanitizers' runtime is no longer the first library: it must not refuse to start for that.
  env.push_back(asan + "verify_asan_link_order=0");
  env.push_back("LD_PRELOAD=" + Preloadable(Shim()));
  if (!folder.empty()) env.push_back("ROVLAK_NO_ATOMIC_WAYS=" + folder);
  if (noRename) env.push_back("ROVLAK_NO_RENAME=1");
  return env;
}

int RunThisTestWithoutAtomicWays(bool noRename) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  if (const char* mark = std::getenv(kRerun); mark != nullptr && mark == name) {
    const char* preload = std::getenv("LD_PRELOAD");
    ADD_FAILURE() << "the re-run of " << name << " lacks the interposer " << Shim()
                  << ": the loader did not load it (LD_PRELOAD=" << (preload ? preload : "") << ")";
    return 1;
  }
  std::vector<std::string> args{"/proc/self/exe", "--gtest_filter=" + name};
  std::vector<std::string> env = EnvironmentWithoutAtomicWays("", noRename);
  env.push_back(std::string(kRerun) + "=" + name);
  // These point into the strings of args and env, which must not change until execve. They are
  // built before the fork, as a child of a threaded process should not allocate.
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
  // A child killed by a signal gives -1, so a crash is not taken for a pass.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace rovlak::test
