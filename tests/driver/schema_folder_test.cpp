// Reports whose schema includes others, checked by the program as a user who owns nothing of the
// installation (umask 002, Russian locale), from an application folder whose path holds %-escapes
// beside a folder named as they decode, whose schemas would read a broken postal code clean.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/text/text.h"
#include "tests/support/appfolder.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// The text of the first element of that name, and where it stands.
std::string::size_type ValueOf(const std::string& xml, const std::string& element, std::string& value) {
  const std::string open = "<" + element + ">";
  const auto start = xml.find(open);
  if (start == std::string::npos) return start;
  const auto end = xml.find('<', start + open.size());
  value = xml.substr(start + open.size(), end - start - open.size());
  return start + open.size();
}

struct Checked {
  int exitCode = -1;
  Protocol protocol;
  bool written = false;
};

// The program on the report, its protocols into `out`, as "nobody" where the tests run as root.
Checked CheckAsUser(const std::string& app, const std::string& report, const std::string& out, const std::string& lock) {
  std::string command = "cd / && umask 002 && ";
  if (::geteuid() == 0) command += "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  command += "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u FIREBIRD LC_ALL=ru_RU.UTF-8 FIREBIRD_LOCK=" +
             ShellQuote(lock) + " " + ShellQuote(app + "/Check") + " " + ShellQuote(report) + " " +
             ShellQuote(out + "/") + " >/dev/null 2>&1";
  Checked run;
  const int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".log.xml") || name.find("-PROTOCOL-") == std::string::npos) continue;
    run.protocol = ReadProtocol(text::FromCp1251(ReadFile(e.path().string())));
    run.written = true;
    fs::remove(e.path());
  }
  return run;
}

TEST(SchemaFolder, ReportsOfAnIncludingSchemaAreCheckedByTheirOwnSchemas) {
  TempDir dir;
  fs::permissions(dir.Path(), fs::perms(0755));
  const std::string app = dir.Path() + "/Отчёты%202015 за 100%25/Проверка%20ЗЮК";
  const std::string neighbour = dir.Path() + "/Отчёты 2015 за 100%/Проверка ЗЮК";
  fs::create_directories(app);
  CopyAppFolder(app);
  // The neighbour's schemas take any postal code.
  fs::create_directories(neighbour + "/schema");
  for (const auto& e : fs::directory_iterator(app + "/schema")) {
    const std::string schema = ReadFile(e.path().string());
    WriteBytes(neighbour + "/schema/" + e.path().filename().string(),
               text::ReplaceAll(schema, "<xs:pattern value=\"[0-9]{6}\"/>", ""));
  }
  for (const std::string& folder : {dir.Path() + "/Отчёты%202015 за 100%25", dir.Path() + "/Отчёты 2015 за 100%",
                                    neighbour, neighbour + "/schema"})
    fs::permissions(folder, fs::perms(0755));
  const std::string lock = dir.Path() + "/lock";
  fs::create_directories(lock);
  fs::permissions(lock, fs::perms(0700));
  if (::geteuid() == 0) { ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0); }

  // Reports of each type whose schema is РСВ.xsd, which includes the others %-escaped.
  const char* const fixtures[] = {
      "01-calculation-no-payments", "02-calculation-farm",  "04-calculation-flight-crew",
      "05-calculation-social-security", "06-rsv1-package", "07-rsv1-package-2012",
      "08-rsv1-package-2013", "12-short-rsv1", "13-short-rsv2",
      "14-short-rv3", "rsv1-2010-full-name", "rsv2-farm-heads",
  };
  int broken = 0;
  for (const char* fixture : fixtures) {
    const std::string clean =
        text::FromCp1251(ReadFile(std::string(ROVLAK_SOURCE_DIR) + "/fuzz/corpus/" + fixture + ".xml"));
    ASSERT_FALSE(clean.empty()) << fixture;
    std::string name, code;
    ASSERT_NE(ValueOf(clean, "ИмяФайла", name), std::string::npos) << fixture;
    const auto at = ValueOf(clean, "Индекс", code);
    for (const bool breakCode : {false, true}) {
      if (breakCode && at == std::string::npos) continue;
      SCOPED_TRACE(std::string(fixture) + (breakCode ? ", its postal code broken" : ""));
      std::string report = clean;
      if (breakCode) report.replace(at, code.size(), "1250Я9");
      const std::string folder = dir.Path() + "/reports/" + fixture + (breakCode ? "-broken" : "");
      WriteBytes(folder + "/" + name, text::ToCp1251(report));
      fs::permissions(folder, fs::perms(0777));
      const Checked run = CheckAsUser(app, folder + "/" + name, folder, lock);
      ASSERT_TRUE(run.written) << "exit code " << run.exitCode;
      const auto says = [&](const std::string& text) {
        for (const auto& f : run.protocol.findings)
          if (f.text.find(text) != std::string::npos) return true;
        return false;
      };
      EXPECT_FALSE(says("Не удалось загрузить схему")) << run.protocol.Dump();
      EXPECT_EQ(says("'1250Я9'"), breakCode) << run.protocol.Dump();
      broken += breakCode ? 1 : 0;
    }
  }
  EXPECT_GT(broken, 0);
}

}  // namespace
}  // namespace rovlak::test
