#include "tests/support/refdb.h"

#include <cstdlib>
#include <filesystem>

#include "db/BuildReferenceDb.h"
#include "platform/db/db.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {
namespace fs = std::filesystem;
namespace {

// The build's copy is used while no SQL file is newer than it.
bool TemplateIsCurrent() {
  std::error_code ec;
  const auto built = fs::last_write_time(ROVLAK_TEST_REFDB, ec);
  if (ec) return false;
  for (const auto& e : fs::directory_iterator(ROVLAK_SOURCE_DIR "/db")) {
    if (e.path().extension() == ".sql" && e.last_write_time() > built) return false;
  }
  return true;
}

// The tests write their copies, as an installation with a writable database is written: the engines
// of this test program share a lock folder that it chose, as a user would name one, unless the
// environment names one already. A program started by a test gets it only when the test says so.
// The engine's tools that a test runs (isql, gfix) take the application folder's configuration, as
// the engine's helper does, so that they attach the files it has open.
void ShareLocksOfThisProgram() {
  // By the folder's own path: the library takes no link in a path the environment names, and a tree
  // whose path the build tools cannot take is built through one (scripts/tool-paths.sh).
  if (const char* config = std::getenv("FIREBIRD"); config == nullptr || *config == '\0') {
    std::error_code ec;
    const fs::path app = fs::canonical(ROVLAK_APP_DIR, ec);
    ::setenv("FIREBIRD", ec ? ROVLAK_APP_DIR : app.c_str(), 1);
  }
  if (const char* named = std::getenv("FIREBIRD_LOCK"); named != nullptr && *named != '\0') return;
  static const TempDir locks;
  // The program's engine ends before the folder goes at the program's end (registered after it, this
  // runs before its removal): an engine whose lock files went first ends aborting as it detaches.
  std::atexit([] { db::EndEngines(); });
  // The engine makes its lock folder anew where it is missing: an engine's process that outlives
  // this program would leave one in the temporary folder. One inside the folder removed at the end
  // cannot be made once that is gone.
  static const std::string folder = locks.File("engine");
  fs::create_directory(folder);
  ::setenv("FIREBIRD_LOCK", folder.c_str(), 1);
}
// Before any test of the program attaches a database, the choice of its lock folder included.
const bool kLocksShared = (ShareLocksOfThisProgram(), true);

}  // namespace

std::string BuildFreshReferenceDb(const std::string& dir) {
  ShareLocksOfThisProgram();
  fs::create_directories(dir);
  const std::string path = (fs::path(dir) / "Rovlak.gdb").string();
  if (TemplateIsCurrent()) {
    fs::copy_file(ROVLAK_TEST_REFDB, path, fs::copy_options::overwrite_existing);
  } else {
    BuildReferenceDb(ROVLAK_ISQL, ROVLAK_SOURCE_DIR "/db", path);
  }
  return path;
}

}  // namespace rovlak::test
