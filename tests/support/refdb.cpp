#include "tests/support/refdb.h"

#include <filesystem>

#include "db/BuildReferenceDb.h"
#include "platform/db/db.h"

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

}  // namespace

std::string BuildFreshReferenceDb(const std::string& dir) {
  db::PrepareClientEnvironment(ROVLAK_APP_DIR);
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
