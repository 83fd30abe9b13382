// Linked into every test program: a program started with the home of whoever runs it (by hand, by a
// script, by a developer's debugger) takes a home of its own before anything reads it, so that what it
// and the programs it starts write to a home (Qt's file dialog history, the program's settings,
// caches) never lands in that user's home. A home given outside the user's own (CTest's, or one a test
// gives the program it starts) is kept. The home made is removed when the process that made it ends.
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kHomes[][2] = {{"HOME", ""},
                                      {"XDG_CONFIG_HOME", "/.config"},
                                      {"XDG_CACHE_HOME", "/.cache"},
                                      {"XDG_DATA_HOME", "/.local/share"},
                                      {"XDG_STATE_HOME", "/.local/state"}};

// The user's own home as the system names it; empty for none or for "/", where it would hold every
// folder.
std::string UsersHome() {
  const passwd* user = ::getpwuid(::geteuid());
  if (user == nullptr || user->pw_dir == nullptr) return {};
  std::error_code ec;
  const fs::path home = fs::weakly_canonical(user->pw_dir, ec);
  return ec || home == "/" ? std::string() : home.string();
}

bool Within(const char* path, const std::string& folder) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return true;  // what cannot be told apart from the user's home is taken for it
  const fs::path f(folder);
  auto a = p.begin(), b = f.begin();
  for (; b != f.end(); ++a, ++b)
    if (a == p.end() || *a != *b) return false;
  return true;
}

class OwnHome {
 public:
  OwnHome() {
    const std::string users = UsersHome();
    const char* home = std::getenv("HOME");
    bool theUsers = home == nullptr || *home == '\0';
    for (const auto& [name, below] : kHomes) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0' && !users.empty() && Within(value, users)) theUsers = true;
    }
    if (!theUsers) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/rovlak-home.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
      std::perror("a test program could not make a home of its own");
      std::_Exit(2);
    }
    home_ = buffer.data();
    for (const auto& [name, below] : kHomes) ::setenv(name, (home_ + below).c_str(), 1);
    owner_ = ::getpid();
  }
  ~OwnHome() {
    std::error_code ec;
    if (owner_ == ::getpid()) fs::remove_all(home_, ec);
  }
  OwnHome(const OwnHome&) = delete;
  OwnHome& operator=(const OwnHome&) = delete;

 private:
  std::string home_;
  pid_t owner_ = 0;
};

// Before any other initialisation of the program's that might read the home.
OwnHome g_ownHome __attribute__((init_priority(101)));

}  // namespace
