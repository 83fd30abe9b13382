#include "platform/db/db.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "db/BuildReferenceDb.h"
#include "platform/db/result.h"
#include "platform/db/wire.h"
#include "platform/format/format.h"
#include "platform/os/os.h"
#include "tests/support/refdb.h"
#include "tests/support/tempdir.h"

extern char** environ;

namespace {

using rovlak::db::Database;
using rovlak::db::DateTime;
using rovlak::db::DbError;
using rovlak::db::Rows;
using rovlak::db::Statement;
using rovlak::db::Value;
namespace fmt = rovlak::fmt;

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = rovlak::test::BuildFreshReferenceDb(dir_.Path());
    db_.Open({path_, "SYSDBA", "masterkey"});
  }

  rovlak::test::TempDir dir_;
  std::string path_;
  Database db_;
};

DateTime D(int y, int m, int d) { return {fmt::EncodeDate(y, m, d)}; }

int Weekday(double serial) { return (static_cast<int>(serial) + 5) % 7; }  // 0 Monday .. 6 Sunday

// The engine of the test program's own process runs no server: the database's text comes in its
// character set (WIN1251) and goes out as UTF-8.
TEST_F(DbTest, OpensInEmbeddedModeWithNoServer) {
  const Rows r = db_.Query(Statement::Region, {{"NAME", "Башкортостан"}, {"RAION", "000"}, {"CITY", "000"}, {"PUNKT", "000"}});
  ASSERT_EQ(r.Size(), 1u);
  EXPECT_EQ(r[0]["NAME"].AsString(), "Башкортостан");
  EXPECT_NE(rovlak::test::RunSql(path_, "select RDB$CHARACTER_SET_NAME from RDB$DATABASE;").find("WIN1251"),
            std::string::npos);
}

TEST(DbAppFolder, TheBuiltDatabaseOpensWithTheFolderConfiguration) {
  Database db;
  db.Open({std::string(ROVLAK_APP_DIR) + "/db/Rovlak.gdb", "SYSDBA", "masterkey"});
  EXPECT_TRUE(db.IsOpen());
  EXPECT_FALSE(db.Query(Statement::Calendar, {{"REGION", 0}}).Empty());
  db.Close();
  EXPECT_FALSE(db.IsOpen());
  EXPECT_THROW(db.Query(Statement::CalendarDays), DbError);
}

TEST(DbOpen, FailuresCarryTheEngineMessage) {
  rovlak::test::TempDir dir;
  Database db;
  try {
    db.Open({dir.File("missing.gdb"), "SYSDBA", "masterkey"});
    FAIL() << "opened a missing file";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.gdb"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(db.IsOpen());
  EXPECT_THROW(db.Open({dir.File("a\"b.gdb"), "SYSDBA", "masterkey"}), DbError);
}

// A database in a folder named as users name a client's: quotes, a comma, an apostrophe, an
// ampersand, brackets and Cyrillic letters, as the application folder of a clone in it has them;
// also a colon, which the engine reads as a server's name, and a backslash. The engine never sees
// the path: its root links to the file.
TEST(DbOpen, AFolderWithQuotesInItsNameOpens) {
  rovlak::test::TempDir dir;
  for (const std::string folder : {"ООО \"Ромашка\", О'Нил & Ко (2015)", "srv:base", "C:\\Отчеты\\2015"}) {
    SCOPED_TRACE(folder);
    const std::string path = rovlak::test::BuildFreshReferenceDb(dir.File(folder));
    Database db;
    db.Open({path, "SYSDBA", "masterkey"});
    EXPECT_FALSE(db.Query(Statement::CalendarDays).Empty());
    EXPECT_EQ(db.Query(Statement::Okved, {{"CODE", "01.11"}}).Size(), 1u);
  }
}

// The engine runs in a process of its own: the caller's environment gains no variable of the
// engine's and no engine library is mapped into the caller, whatever it attached.
TEST_F(DbTest, TheEngineStaysOutOfTheCallingProcess) {
  const char* lock = std::getenv("FIREBIRD_LOCK");
  const std::string lockBefore = lock != nullptr ? lock : "(unset)";
  const bool configBefore = std::getenv("FIREBIRD") != nullptr;
  EXPECT_FALSE(db_.Query(Statement::CalendarDays).Empty());
  Database shipped;
  shipped.Open({std::string(ROVLAK_APP_DIR) + "/db/Rovlak.gdb", "SYSDBA", "masterkey"});
  EXPECT_TRUE(shipped.ReadOnly());
  const char* lockAfter = std::getenv("FIREBIRD_LOCK");
  EXPECT_EQ(lockAfter != nullptr ? lockAfter : "(unset)", lockBefore);
  EXPECT_EQ(std::getenv("FIREBIRD") != nullptr, configBefore);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    EXPECT_EQ(line.find("libfbclient"), std::string::npos) << line;
    EXPECT_EQ(line.find("libEngine"), std::string::npos) << line;
  }
}

// A helper of another build (an installation replaced under a running host) is not talked to: the
// call fails and says why.
TEST(DbHelper, OneOfAnotherBuildIsRefused) {
  rovlak::test::TempDir dir;
  const std::string helper = dir.File("RovlakDb");
  {
    std::ofstream script(helper);
    script << "#!/usr/bin/python3\n"
              "import os, struct\n"
              "build = b'another build'\n"
              "body = struct.pack('<QI', 0, len(build)) + build + struct.pack('<I', 0) + b'\\0'\n"
              "os.write(3, struct.pack('<I', len(body)) + body)\n"
              "os.read(3, 1)\n";
  }
  ::chmod(helper.c_str(), 0755);
  rovlak::os::SetModuleDirForTesting(dir.Path());
  Database db;
  try {
    db.Open({std::string(ROVLAK_APP_DIR) + "/db/Rovlak.gdb", "SYSDBA", "masterkey"});
    ADD_FAILURE() << "talked to a helper of another build";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find(helper + " относится к другой сборке"), std::string::npos) << e.what();
  }
  rovlak::os::SetModuleDirForTesting("");
}

// Under an address-space limit (ulimit -v) that the helper, which inherits it, cannot start in, the
// call fails for memory, and the message says that the database process could not start and what
// it needs.
TEST(DbHelper, TooSmallAnAddressSpaceForItIsSaid) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's runtime maps more than any address-space limit leaves";
#endif
  int said[2];
  ASSERT_EQ(::pipe(said), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{64 << 20, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
    std::string message = "opened";
    try {
      Database db;
      db.Open({std::string(ROVLAK_APP_DIR) + "/db/Rovlak.gdb", "SYSDBA", "masterkey"});
    } catch (const std::bad_alloc&) {
      message = rovlak::os::OutOfMemoryMessage();
    } catch (const std::exception& e) {
      message = e.what();
    }
    (void)!::write(said[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(said[1]);
  std::string message;
  char buffer[4096];
  for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  ::close(said[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_NE(message.find("процесс СУБД не запустился, ему нужно около 100 МБ адресного пространства, а предел "
                         "процесса 64 МБ (ulimit -v): увеличьте его хотя бы до 100 МБ"),
            std::string::npos)
      << message;
}

TEST_F(DbTest, CalendarOfARegionHoldsTheFederalRowsAndItsOwn) {
  db_.Execute(Statement::CalendarInsert, {{"DATE_RED", D(2016, 3, 28)}, {"IS_WORK", 0}, {"REGION_CODE", 2}});
  const Statement sql = Statement::Calendar;
  const Rows region2 = db_.Query(sql, {{"REGION", 2}});
  const Rows region5 = db_.Query(sql, {{"REGION", 5}});
  EXPECT_EQ(region2.Size(), region5.Size() + 1);
  EXPECT_EQ(region2.Columns(), (std::vector<std::string>{"DATE_RED", "IS_WORK", "REGION_CODE"}));

  std::map<std::string, std::int64_t> flags;
  for (std::size_t i = 0; i < region2.Size(); ++i) {
    EXPECT_TRUE(region2[i]["DATE_RED"].IsDateTime());
    flags[region2[i]["DATE_RED"].AsString()] = region2[i]["IS_WORK"].AsInteger();
  }
  EXPECT_EQ(flags.at("28.03.2016"), 0);
  EXPECT_EQ(flags.at("01.01.2010"), 0);
  EXPECT_EQ(flags.at("20.02.2016"), 1);
  EXPECT_EQ(flags.count("21.02.2016"), 0u);
  EXPECT_EQ(db_.Query(sql, {{"REGION", 0}}).Size(), 139u);
  EXPECT_EQ(db_.Query(Statement::CalendarDay, {{"dat", D(2031, 3, 11)}}).Columns().size(), 3u);

  const Rows byDate = db_.Query(Statement::CalendarDay, {{"dat", D(2012, 3, 11)}});
  ASSERT_EQ(byDate.Size(), 1u);
  EXPECT_EQ(byDate[0]["is_work"].AsInteger(), 1);
}

// The shipped calendar must give each year its official number of working days.
TEST_F(DbTest, ShippedCalendarGivesTheOfficialWorkingDays) {
  const std::map<int, int> norm = {{2010, 249}, {2011, 248}, {2012, 249}, {2013, 247},
                                   {2014, 247}, {2015, 247}, {2016, 247}};
  const Rows rows = db_.Query(Statement::Calendar, {{"REGION", 0}});
  std::map<double, std::int64_t> listed;
  for (std::size_t i = 0; i < rows.Size(); ++i) {
    const double d = rows[i]["DATE_RED"].AsDateTime().value;
    const bool weekend = Weekday(d) >= 5;
    const std::int64_t work = rows[i]["IS_WORK"].AsInteger();
    EXPECT_TRUE(work == 0 || weekend) << rows[i]["DATE_RED"].AsString() << " is worked on a weekday";
    listed[d] = work;
  }
  for (const auto& [year, days] : norm) {
    int worked = 0;
    for (double d = fmt::EncodeDate(year, 1, 1); d < fmt::EncodeDate(year + 1, 1, 1); d += 1) {
      const auto it = listed.find(d);
      worked += it != listed.end() ? static_cast<int>(it->second) : Weekday(d) < 5;
    }
    EXPECT_EQ(worked, days) << year;
  }
}

// Each period (a quarter, a half year, nine months or the year of 2009 to 2030) is current from the
// day after the one before it until the day before the first day of the fourth month after it.
TEST_F(DbTest, ReportingPeriodsFollowEachOtherWithoutGaps) {
  auto period = [&](double date) {
    const Rows rows = db_.Query(Statement::ReportingPeriod, {{"D", DateTime{date}}});
    EXPECT_EQ(rows.Size(), 1u) << fmt::DateToStr(date);
    return rows.Empty() ? std::pair<std::int64_t, std::int64_t>{0, -1}
                        : std::pair{rows[0]["PERIOD_YEAR"].AsInteger(), rows[0]["PERIOD_KVART"].AsInteger()};
  };
  EXPECT_TRUE(db_.Query(Statement::ReportingPeriod, {{"D", D(2009, 12, 31)}}).Empty());
  EXPECT_TRUE(db_.Query(Statement::ReportingPeriod, {{"D", D(2031, 4, 1)}}).Empty());
  int periods = 0;
  double start = fmt::EncodeDate(2010, 1, 1);
  for (int year = 2009; year <= 2030; ++year)
    for (const int code : {3, 6, 9, 0}) {
      const int lastMonth = code == 0 ? 12 : code;
      const double end = fmt::EncodeDate(year + (lastMonth + 4 > 12), (lastMonth + 3) % 12 + 1, 1) - 1;
      if (end < start) continue;
      SCOPED_TRACE(std::to_string(year) + "/" + std::to_string(code));
      EXPECT_EQ(period(start), (std::pair<std::int64_t, std::int64_t>{year, code}));
      EXPECT_EQ(period(end), (std::pair<std::int64_t, std::int64_t>{year, code}));
      start = end + 1;
      ++periods;
    }
  EXPECT_EQ(periods, 85);
  EXPECT_EQ(db_.Query(Statement::ReportingPeriod, {{"D", DateTime{std::floor(fmt::Now())}}}).Size(), 1u);
  const Rows may2015 = db_.Query(Statement::ReportingPeriod, {{"D", D(2015, 5, 15)}});
  ASSERT_EQ(may2015.Size(), 1u);
  EXPECT_EQ(may2015[0]["PERIOD_YEAR"].AsInteger(), 2015);
  EXPECT_EQ(may2015[0]["PERIOD_KVART"].AsInteger(), 3);
}

TEST_F(DbTest, ListPositionQueryGivesTheListNumber) {
  const Statement sql = Statement::ListPosition;
  const Rows list2 = db_.Query(sql, {{"KOD", "23307000-17541"}});
  ASSERT_EQ(list2.Size(), 1u);
  EXPECT_EQ(list2[0]["SPIS"].AsString(), "2");
  const Rows list1 = db_.Query(sql, {{"KOD", "1010100Г-11908"}});
  ASSERT_EQ(list1.Size(), 1u);
  EXPECT_EQ(list1[0]["SPIS"].AsString(), "1");
  EXPECT_TRUE(db_.Query(sql, {{"KOD", ""}}).Empty());
}

// The classifier sample answers the lookups of an address, level by level.
TEST_F(DbTest, AddressSampleAnswersTheLevelLookups) {
  auto one = [&](Statement statement, const rovlak::db::Params& p) {
    const Rows r = db_.Query(statement, p);
    EXPECT_EQ(r.Size(), 1u) << static_cast<int>(statement);
    return r;
  };
  const Rows socr = db_.Query(Statement::AddressAbbreviations);
  bool republic = false;
  for (std::size_t i = 0; i < socr.Size(); ++i)
    republic = republic || (socr[i]["SCNAME"].AsString() == "Респ" && socr[i]["LVL"].AsInteger() == 1);
  EXPECT_TRUE(republic);
  const Rows region = one(Statement::Region, {{"NAME", "Башкортостан"}, {"RAION", "000"}, {"CITY", "000"}, {"PUNKT", "000"}});
  EXPECT_EQ(region[0]["REGION"].AsString(), "02");
  const Rows district =
      one(Statement::District, {{"NAME", "Благовещенский"}, {"REGION", "02"}, {"CITY", "000"}, {"PUNKT", "000"}});
  EXPECT_EQ(district[0]["RAION"].AsString(), "014");
  const Rows capital = one(Statement::CityAnyRegion, {{"NAME", "Уфа"}, {"PUNKT", "000"}});
  EXPECT_EQ(capital[0]["CITY"].AsString(), "001");
  EXPECT_EQ(capital[0]["IDX"].AsString(), "450000");
  const Rows street = one(Statement::Street,
                          {{"NAME", "Ленина"}, {"REGION", "02"}, {"RAION", "000"}, {"CITY", "001"}, {"PUNKT", "000"}});
  EXPECT_EQ(street[0]["STREET"].AsString(), "0001");
  const Rows houses = db_.Query(
      Statement::House, {{"REGION", "02"}, {"RAION", "000"}, {"CITY", "001"}, {"PUNKT", "000"}, {"STREET", "0001"}});
  EXPECT_EQ(houses.Size(), 2u);
  const Rows moscow = one(Statement::Street,
                          {{"NAME", "Тверская"}, {"REGION", "77"}, {"RAION", "000"}, {"CITY", "000"}, {"PUNKT", "000"}});
  EXPECT_EQ(moscow[0]["IDX"].AsString(), "");
  EXPECT_EQ(one(Statement::Okved, {{"CODE", "01.11.1"}})[0]["OKVED"].AsString(), "01.11.1");
}

// Values are data, never statement text; and the engine's process runs the build's statements
// alone, each as what it is (a look-up or a change), with its own parameters.
TEST_F(DbTest, ParameterValuesAreDataNeverStatementText) {
  EXPECT_TRUE(db_.Query(Statement::Okved, {{"CODE", "01.11' OR '1'='1"}}).Empty());
  // A text that is no number, compared with a number column, is refused, not run.
  EXPECT_THROW(db_.Query(Statement::Calendar, {{"REGION", "0' OR '1'='1"}}), DbError);
  EXPECT_TRUE(db_.Query(Statement::Street, {{"NAME", "O'Brien \"quoted\" ; drop table t_okved; --"},
                                            {"REGION", "02"}, {"RAION", "000"}, {"CITY", "001"}, {"PUNKT", "000"}})
                  .Empty());
  EXPECT_EQ(db_.Query(Statement::Okved, {{"CODE", "01.11"}}).Size(), 1u);
  try {
    db_.Query(static_cast<Statement>(999));
    ADD_FAILURE() << "ran a statement the build does not name";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("Запрос 999 не из этой сборки"), std::string::npos) << e.what();
  }
  EXPECT_THROW(db_.Query(Statement::CalendarInsert, {{"DATE_RED", D(2031, 1, 5)}, {"IS_WORK", 0}, {"REGION_CODE", 0}}),
               DbError);
  EXPECT_THROW(db_.Execute(Statement::Okved, {{"CODE", "01.11"}}), DbError);
  EXPECT_TRUE(db_.Query(Statement::CalendarDay, {{"dat", D(2031, 1, 5)}}).Empty());
}

// A lookup never fails for the value it looks up: it finds the row or nothing.
TEST_F(DbTest, LookupsWithValuesNoColumnCanHoldFindNothing) {
  const Statement sql = Statement::Okved;
  EXPECT_TRUE(db_.Query(sql, {{"CODE", std::string(1000, '1')}}).Empty());
  EXPECT_THROW(db_.Query(sql, {{"CODE", std::string(8192, 'x')}}), DbError);  // longer than any text parameter
  EXPECT_TRUE(db_.Query(sql, {{"CODE", "01.11\xC3\xA4"}}).Empty());       // ä, not in windows-1251
  EXPECT_TRUE(db_.Query(sql, {{"CODE", "\xF0\x9F\x98\x80"}}).Empty());    // an emoji
  EXPECT_TRUE(db_.Query(sql, {{"CODE", "\xFF\xFE"}}).Empty());            // not UTF-8 at all
  EXPECT_EQ(db_.Query(sql, {{"CODE", "01.11"}}).Size(), 1u);
}

// A statement is prepared once per text: each later run binds its own values, of any length and
// also null, and a failed run leaves the statement usable.
TEST_F(DbTest, ARepeatedStatementTakesEachRunsValues) {
  const Statement sql = Statement::Region;
  auto place = [](rovlak::db::Value name, rovlak::db::Value raion) {
    return rovlak::db::Params{{"NAME", std::move(name)}, {"RAION", std::move(raion)}, {"CITY", "000"}, {"PUNKT", "000"}};
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(db_.Query(sql, place("Башкортостан", "000"))[0]["REGION"].AsString(), "02");
    EXPECT_TRUE(db_.Query(sql, place(std::string(300, '1'), "000")).Empty());
    EXPECT_TRUE(db_.Query(sql, place(nullptr, "000")).Empty());
    EXPECT_TRUE(db_.Query(sql, place("Башкортостан", "001")).Empty());
    EXPECT_THROW(db_.Query(sql, place(1, "000")), DbError);  // a number against a text column
  }
}

// Queries sent ahead are answered in any order of taking, beside queries asked meanwhile; one nobody
// takes costs nothing later; one that fails says so where it is taken. The same while the attach
// itself is still under way.
TEST_F(DbTest, QueriesSentAheadAreTakenInAnyOrder) {
  const Statement sql = Statement::Okved;
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "during the attach" : "attached");
    Database db;
    if (fresh) db.StartOpen({path_, "SYSDBA", "masterkey"});
    Database& on = fresh ? db : db_;
    const std::uint64_t first = on.QueryAhead(sql, {{"CODE", "01.11"}});
    const std::uint64_t unwanted = on.QueryAhead(sql, {{"CODE", "01.11.1"}});
    const std::uint64_t failing = on.QueryAhead(sql, {{"CODE", std::string(8192, 'x')}});
    const std::uint64_t second = on.QueryAhead(sql, {{"CODE", "01.11.1"}});
    EXPECT_EQ(on.Query(sql, {{"CODE", "01.11"}})[0]["OKVED"].AsString(), "01.11");
    on.Unwanted(unwanted);
    EXPECT_EQ(on.Take(second)[0]["OKVED"].AsString(), "01.11.1");
    EXPECT_THROW(on.Take(failing), DbError);
    EXPECT_EQ(on.Take(first)[0]["OKVED"].AsString(), "01.11");
    EXPECT_EQ(on.Query(sql, {{"CODE", "01.11.1"}}).Size(), 1u);
  }
}

// The statement's own parameters, each matched without regard to case: none missing, none more.
TEST_F(DbTest, NamedParametersAreMatchedWithoutCaseAndAreTheStatementsOwn) {
  EXPECT_EQ(db_.Query(Statement::Okved, {{"code", "01.11"}}).Size(), 1u);
  EXPECT_THROW(db_.Query(Statement::Okved), DbError);
  EXPECT_THROW(db_.Query(Statement::Okved, {{"CODE", "01.11"}, {"X", 1}}), DbError);
}

TEST_F(DbTest, CyrillicTextRoundTrips) {
  const auto street = [&](const std::string& name) {
    return db_.Query(Statement::Street,
                     {{"NAME", name}, {"REGION", "02"}, {"RAION", "014"}, {"CITY", "000"}, {"PUNKT", "005"}});
  };
  const Rows r = street("Озёрная");
  ASSERT_EQ(r.Size(), 1u);
  EXPECT_EQ(r[0]["NAME"].AsString(), "Озёрная");
  EXPECT_EQ(r[0]["IDX"].AsString(), "453454");
  EXPECT_TRUE(street("Озерная").Empty());
  EXPECT_TRUE(street("Озёрная — «Ё»").Empty());
}

TEST_F(DbTest, ValuesOfEachTypeAndNull) {
  db_.Execute(Statement::CalendarInsert, {{"DATE_RED", D(2020, 2, 29)}, {"IS_WORK", nullptr}, {"REGION_CODE", 7}});
  db_.Execute(Statement::CalendarInsert, {{"DATE_RED", "2020-03-01"}, {"IS_WORK", "1"}, {"REGION_CODE", "7"}});
  const Rows r = db_.Query(Statement::CalendarDay, {{"dat", D(2020, 2, 29)}});
  ASSERT_EQ(r.Size(), 1u);
  EXPECT_EQ(r[0]["DATE_RED"].AsString(), "29.02.2020");
  EXPECT_TRUE(r[0]["IS_WORK"].IsNull());
  EXPECT_EQ(r[0]["IS_WORK"].AsInteger(), 0);
  EXPECT_EQ(r[0]["IS_WORK"].AsString(), "");
  EXPECT_EQ(r[0]["REGION_CODE"].AsString(), "7");
  const Rows march = db_.Query(Statement::CalendarDay, {{"dat", "01.03.2020"}});
  ASSERT_EQ(march.Size(), 1u);
  EXPECT_EQ(march[0]["IS_WORK"].AsInteger(), 1);
  EXPECT_THROW(r[0]["NO_SUCH"], DbError);
  EXPECT_THROW(r.operator[](1), DbError);
}

TEST(DbValue, ConversionsFollowTheFixedRegionalSettings) {
  EXPECT_EQ(Value("12").AsInteger(), 12);
  EXPECT_EQ(Value("2,5").AsFloat(), 2.5);
  EXPECT_EQ(Value("01.02.2010").AsDateTime().value, fmt::EncodeDate(2010, 2, 1));
  EXPECT_EQ(Value(2.5).AsInteger(), 2);
  EXPECT_EQ(Value(-3).AsString(), "-3");
  EXPECT_EQ(Value().AsFloat(), 0);
  EXPECT_THROW(Value("abc").AsInteger(), DbError);
  EXPECT_THROW(Value("1.5").AsFloat(), DbError);
}

TEST_F(DbTest, ExecuteCommitsAloneAndBeginGroupsStatements) {
  Database other;
  other.Open({path_, "SYSDBA", "masterkey"});
  auto insert = [&](int day) {
    return db_.Execute(Statement::CalendarInsert, {{"DATE_RED", D(2031, 1, day)}, {"IS_WORK", 0}, {"REGION_CODE", 90}});
  };
  auto seen = [&](Database& by, int day) { return by.Query(Statement::CalendarDay, {{"dat", D(2031, 1, day)}}).Size(); };

  EXPECT_EQ(insert(1), 1);
  EXPECT_EQ(seen(other, 1), 1u);

  db_.Begin();
  EXPECT_TRUE(db_.InTransaction());
  insert(2);
  EXPECT_EQ(seen(other, 2), 0u);
  db_.Rollback();
  EXPECT_EQ(seen(db_, 2), 0u);

  db_.Begin();
  insert(3);
  EXPECT_THROW(db_.Begin(), DbError);
  db_.Commit();
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_EQ(seen(other, 3), 1u);
  EXPECT_THROW(db_.Commit(), DbError);

  // A failed statement outside Begin leaves nothing behind and the connection usable.
  EXPECT_THROW(db_.Execute(Statement::CalendarInsert, {{"DATE_RED", "no date"}, {"IS_WORK", 0}, {"REGION_CODE", 90}}),
               DbError);
  EXPECT_EQ(db_.Execute(Statement::CalendarUpdate, {{"IS_WORK", 1}, {"REGION_CODE", 91}, {"OLD_DATE_RED", D(2031, 1, 3)}}),
            1);
}

TEST_F(DbTest, StatementErrorsCarryTheEngineMessage) {
  rovlak::test::RunSql(path_, "drop table t_okved;");
  try {
    db_.Query(Statement::Okved, {{"CODE", "01.11"}});
    FAIL();
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("T_OKVED"), std::string::npos) << e.what();
  }
  EXPECT_EQ(db_.Query(Statement::CalendarDay, {{"dat", D(2012, 3, 11)}}).Size(), 1u);
}

// Two processes attach one file at once: the embedded engine runs in SuperClassic mode with the
// application folder's configuration.
TEST_F(DbTest, TwoProcessesAttachTheSameFileAtOnce) {
  const std::size_t before = db_.Query(Statement::Calendar, {{"REGION", 99}}).Size();
  const std::string out = dir_.File("helper.out");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string helper = DB_ATTACH_HELPER, app = ROVLAK_APP_DIR;
  char* argv[] = {helper.data(), path_.data(), app.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string text = rovlak::test::ReadFile(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_EQ(text, "rows=139 inserted=1\n");
  // This connection was open all along and sees what the other process committed.
  EXPECT_EQ(db_.Query(Statement::Calendar, {{"REGION", 99}}).Size(), before + 1);
}

// The application folder's database is read-only, so that every user who can read the file can
// open it (the file itself is readable by all).
TEST(DbReadOnly, TheShippedDatabaseIsReadOnlyAndReadableByAll) {
  const std::string path = std::string(ROVLAK_APP_DIR) + "/db/Rovlak.gdb";
  Database db;
  db.Open({path, "SYSDBA", "masterkey"});
  EXPECT_TRUE(db.ReadOnly());
  EXPECT_FALSE(db.FileReplaced());
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, std::filesystem::perms(0644));
}

// A read-only database changes only through a copy that takes its place: a connection to the old
// file goes on reading it, the next open reads the new one, and nothing else is left in the folder.
TEST_F(DbTest, ReadOnlyDatabaseChangesThroughACopyThatTakesItsPlace) {
  const rovlak::db::ConnectParams params{path_, "SYSDBA", "masterkey"};
  EXPECT_FALSE(db_.ReadOnly());
  db_.Close();
  rovlak::test::MarkReadOnly(path_, true);
  db_.Open(params);
  EXPECT_TRUE(db_.ReadOnly());
  const auto insert = [](Database& into) {
    into.Execute(Statement::CalendarInsert, {{"DATE_RED", D(2031, 1, 2)}, {"IS_WORK", 0}, {"REGION_CODE", 0}});
  };
  const auto select = [](Database& from) { return from.Query(Statement::CalendarDay, {{"dat", D(2031, 1, 2)}}); };
  EXPECT_THROW(insert(db_), DbError);

  rovlak::db::ChangeReadOnlyDatabase(params, [&](Database& copy) {
    insert(copy);
    return false;  // given up
  });
  EXPECT_THROW(rovlak::db::ChangeReadOnlyDatabase(params, [&](Database& copy) -> bool {
                 insert(copy);
                 throw DbError("failed half-way");
               }),
               DbError);
  EXPECT_FALSE(db_.FileReplaced());

  rovlak::db::ChangeReadOnlyDatabase(params, [&](Database& copy) {
    EXPECT_FALSE(copy.ReadOnly());
    insert(copy);
    return true;
  });
  EXPECT_TRUE(db_.FileReplaced());
  EXPECT_TRUE(select(db_).Empty());
  Database fresh;
  fresh.Open(params);
  EXPECT_EQ(select(fresh).Size(), 1u);
  EXPECT_TRUE(fresh.ReadOnly());
  EXPECT_FALSE(fresh.FileReplaced());
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Rovlak.gdb"});

  // Without the right to write the folder nothing changes, and the message says whose right it is.
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0555));
  if (::access(dir_.Path().c_str(), W_OK) != 0) {  // root writes anyway
    try {
      rovlak::db::ChangeReadOnlyDatabase(params, [](Database&) { return true; });
      ADD_FAILURE() << "changed without the right to";
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find("правом записи в папку " + dir_.Path() + " (владелец установки)"),
                std::string::npos)
          << e.what();
    }
  }
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755));
}

// The database file as a walk judged it: the path it came to and which file that was.
rovlak::db::JudgedDatabase Judged(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {path, st.st_dev, st.st_ino, true};
}

// An engine that keeps its locks to itself reads the read-only mark of the file the walk judged,
// through the one descriptor it opens: a file put in its place after the walk, marked as well, is
// refused, never attached in the judged one's stead.
TEST_F(DbTest, AnEngineOfItsOwnAttachesOnlyTheFileTheWalkJudged) {
  db_.Close();
  rovlak::test::MarkReadOnly(path_, true);
  const std::string database = dir_.File("own/Rovlak.gdb");
  std::filesystem::create_directory(dir_.File("own"));
  std::filesystem::copy_file(path_, database);
  const rovlak::db::ConnectParams params{database, "SYSDBA", "masterkey"};
  const rovlak::db::JudgedDatabase judged = Judged(database);
  // A helper started for this file keeps its locks to itself.
  struct SharedLocks {
    const char* before = std::getenv("FIREBIRD_LOCK");
    const std::string saved = before != nullptr ? before : "";
    SharedLocks() { ::unsetenv("FIREBIRD_LOCK"); }
    ~SharedLocks() {
      if (before != nullptr) ::setenv("FIREBIRD_LOCK", saved.c_str(), 1);
    }
  } ownLocks;
  Database db;
  db.StartOpen(params, judged);
  ASSERT_NO_THROW(db.Settle());
  EXPECT_TRUE(db.ReadOnly());
  db.Close();

  std::filesystem::copy_file(path_, dir_.File("own/other.gdb"));
  std::filesystem::rename(dir_.File("own/other.gdb"), database);
  try {
    db.StartOpen(params, judged);
    db.Settle();
    ADD_FAILURE() << "attached a file the walk did not judge";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("Файл базы данных " + database + " заменен другим"), std::string::npos)
        << e.what();
  }
  db.StartOpen(params, Judged(database));
  EXPECT_NO_THROW(db.Settle());
}

// A change copies the file the walk judged, by the path the walk came to: a link the settings name
// that leads elsewhere by then changes nothing there, and a file put in the judged one's place since
// (here by the change's own rename) is refused.
TEST_F(DbTest, AChangeCopiesTheFileTheWalkJudged) {
  db_.Close();
  rovlak::test::MarkReadOnly(path_, true);
  const std::string other = dir_.File("other/Rovlak.gdb"), link = dir_.File("Rovlak-link.gdb");
  std::filesystem::create_directory(dir_.File("other"));
  std::filesystem::copy_file(path_, other);
  std::filesystem::create_symlink(path_, link);
  const rovlak::db::JudgedDatabase judged = Judged(path_);
  std::filesystem::remove(link);
  std::filesystem::create_symlink(other, link);
  const auto rows = [](const std::string& database) {
    Database db;
    db.Open({database, "SYSDBA", "masterkey"});
    return db.Query(Statement::CalendarDay, {{"dat", D(2031, 3, 4)}}).Size();
  };

  const rovlak::db::ConnectParams params{link, "SYSDBA", "masterkey"};
  rovlak::db::ChangeReadOnlyDatabase(params, [](Database& copy) {
    copy.Execute(Statement::CalendarInsert, {{"DATE_RED", D(2031, 3, 4)}, {"IS_WORK", 0}, {"REGION_CODE", 0}});
    return true;
  }, judged);
  EXPECT_EQ(rows(path_), 1u);
  EXPECT_EQ(rows(other), 0u);

  try {
    rovlak::db::ChangeReadOnlyDatabase(params, [](Database&) { return true; }, judged);
    ADD_FAILURE() << "copied a file the walk did not judge";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("Файл базы данных " + path_ + " заменен другим"), std::string::npos)
        << e.what();
  }
}

// Two changes at once: the second works on what the first put in place, so both are kept; neither
// is told it succeeded while its rows are lost to the other's rename. Both were judged before either
// began: the file the first put in place is the second's to copy.
TEST_F(DbTest, TwoChangesAtOnceAreBothKept) {
  const rovlak::db::ConnectParams params{path_, "SYSDBA", "masterkey"};
  db_.Close();
  rovlak::test::MarkReadOnly(path_, true);
  const rovlak::db::JudgedDatabase judged = Judged(path_);
  auto change = [&](const std::string& date, int holdMs) {
    rovlak::db::ChangeReadOnlyDatabase(params, [&](Database& copy) {
      copy.Execute(Statement::CalendarInsert, {{"DATE_RED", date}, {"IS_WORK", 0}, {"REGION_CODE", 0}});
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      return true;
    }, judged);
  };
  std::thread first([&] { change("2031-02-03", 1500); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  try {
    change("2031-02-04", 0);
  } catch (const DbError& e) {
    ADD_FAILURE() << e.what();
  }
  first.join();
  db_.Open(params);
  EXPECT_EQ(db_.Query(Statement::CalendarDay, {{"dat", D(2031, 2, 3)}}).Size(), 1u);
  EXPECT_EQ(db_.Query(Statement::CalendarDay, {{"dat", D(2031, 2, 4)}}).Size(), 1u);
}

// An import killed half-way leaves its copy of the database beside the file; the next import
// removes it. A copy that an import still works on stays (the next waits for its turn), and so does a
// user's own copy.
TEST_F(DbTest, TheNextImportRemovesTheCopyOfAKilledOne) {
  const rovlak::db::ConnectParams params{path_, "SYSDBA", "masterkey"};
  db_.Close();
  rovlak::test::MarkReadOnly(path_, true);
  std::filesystem::copy_file(path_, dir_.File(".Rovlak.gdb.mycopy"));
  auto names = [&] {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) all.push_back(e.path().filename());
    std::sort(all.begin(), all.end());
    return all;
  };
  // An import that holds its copy open, and the names it leaves.
  auto start = [&](const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string helper = DB_ATTACH_HELPER, app = ROVLAK_APP_DIR, hold = "hold";
    char* argv[] = {helper.data(), path_.data(), app.data(), hold.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 3000 && rovlak::test::ReadFile(out).find("copying") == std::string::npos; ++i) usleep(20000);
    EXPECT_EQ(rovlak::test::ReadFile(out), "copying\n");
    return pid;
  };
  auto kill = [](pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  };
  auto giveUp = [&] { rovlak::db::ChangeReadOnlyDatabase(params, [](Database&) { return false; }); };

  kill(start(dir_.File("killed.out")));
  const std::vector<std::string> left = names();
  ASSERT_EQ(left.size(), 4u) << testing::PrintToString(left);  // the user's, the database, the copy, the output
  EXPECT_TRUE(left[1].starts_with(".Rovlak.gdb.rovlak-")) << left[1];
  // An import that runs: the next waits for its turn, and its copy stays meanwhile.
  const pid_t running = start(dir_.File("running.out"));
  std::thread next(giveUp);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<std::string> during = names();
  kill(running);
  next.join();
  ASSERT_EQ(during.size(), 5u) << testing::PrintToString(during);
  EXPECT_TRUE(during[1].starts_with(".Rovlak.gdb.rovlak-") && during[1] != left[1]) << during[1];
  EXPECT_EQ(names(), (std::vector<std::string>{".Rovlak.gdb.mycopy", "Rovlak.gdb", "killed.out", "running.out"}));
}

}  // namespace

// Building the database keeps the engine's locks to itself: a shared lock folder that this user
// cannot use (here one that is no folder at all, as root cannot be refused a folder) does not stop
// the build, and nothing of the build is left beside the database.
TEST(DbBuild, TheBuildKeepsItsLocksToItself) {
  rovlak::test::TempDir dir;
  const std::string blocked = dir.File("blocked"), out = dir.File("db/Rovlak.gdb");
  std::ofstream(blocked) << "not a folder";
  const char* before = std::getenv("FIREBIRD_LOCK");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("FIREBIRD_LOCK", blocked.c_str(), 1);
  EXPECT_NO_THROW(rovlak::BuildReferenceDb(ROVLAK_ISQL, ROVLAK_SOURCE_DIR "/db", out, ROVLAK_GFIX));
  if (before != nullptr) ::setenv("FIREBIRD_LOCK", saved.c_str(), 1);
  else ::unsetenv("FIREBIRD_LOCK");
  EXPECT_TRUE(std::filesystem::is_regular_file(out));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.File("db"))) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Rovlak.gdb"});
}

// The SQL and the database may lie in folders named as users name theirs: an apostrophe, an
// ampersand, brackets, blanks.
TEST(DbBuild, TakesAnyFolderName) {
  rovlak::test::TempDir dir;
  const std::string folder = dir.File("О'Нил & Ко (2015) Отчёты");
  std::filesystem::create_directories(folder + "/sql");
  for (const auto& e : std::filesystem::directory_iterator(ROVLAK_SOURCE_DIR "/db"))
    if (e.path().extension() == ".sql") std::filesystem::copy_file(e.path(), folder + "/sql/" + e.path().filename().string());
  const std::string out = folder + "/db/Rovlak.gdb";
  EXPECT_NO_THROW(rovlak::BuildReferenceDb(ROVLAK_ISQL, folder + "/sql", out, ROVLAK_GFIX));
  Database db;
  db.Open({out, "SYSDBA", "masterkey"});
  EXPECT_GT(db.Query(Statement::CalendarDays).Size(), 0u);
}

// What the helper and the library read of each other's frames: every count is held to the bytes that
// came after it before anything is sized by it, and a result's rows times its columns without wrapping
// round, so a frame cut short (a 4-byte body, or one a peer of the same user sends) is refused at once
// whatever it counts. Read in a process of its own, under an address-space limit a little above what
// it holds: sizing anything by such a count would fail there, not take the machine's memory.
TEST(DbWire, CountsAreHeldToTheBytesThatCame) {
  namespace wire = rovlak::db::wire;
  auto body = [](const std::function<void(wire::Writer&)>& write) {
    wire::Writer w;
    write(w);
    return w.Frame(0).substr(12);
  };
  struct Case {
    const char* what;
    std::string body;
    std::function<void(wire::Reader&)> read;
  };
  auto result = [](wire::Reader& r) {
    rovlak::db::ResultData data;
    r.Result(data);
  };
  const Case cases[] = {
      {"a statement's parameters", body([](wire::Writer& w) { w.U32(0xFFFFFFFF); }), [](wire::Reader& r) { r.Params(); }},
      {"a result's columns", body([](wire::Writer& w) { w.U32(0xFFFFFFFF); }), result},
      // 4 columns times 2^62 rows wraps round to no cell at all.
      {"a result's rows", body([](wire::Writer& w) { w.U32(4).Text("a").Text("b").Text("c").Text("d").I64(std::int64_t{1} << 62); }),
       result},
      {"a result's rows, negative", body([](wire::Writer& w) { w.U32(1).Text("a").I64(-1); }), result},
      {"rows of no column", body([](wire::Writer& w) { w.U32(0).I64(1000); }), result},
      {"a setup's links", body([](wire::Writer& w) { w.Text("").Text("").Text("").U32(0xFFFFFFFF); }),
       [](wire::Reader& r) {
         wire::Setup setup;
         r.Of(setup);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::ifstream statm("/proc/self/statm");
      unsigned long long pages = 0;
      statm >> pages;
      const rlim_t held = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
      const struct rlimit limit {held + (rlim_t{256} << 20), held + (rlim_t{256} << 20)};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
      // 0: refused as cut short; 10: read as whole; 11: failed otherwise (memory); anything else: died.
      try {
        wire::Reader reader(c.body);
        c.read(reader);
        ::_exit(10);
      } catch (const DbError&) {
        ::_exit(0);
      } catch (...) {
        ::_exit(11);
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  // A whole result still reads.
  rovlak::db::ResultData data;
  const std::string bytes = body([](wire::Writer& w) { w.U32(2).Text("a").Text("b").I64(1).U8(0).U8(0); });
  wire::Reader whole(bytes);
  whole.Result(data);
  EXPECT_EQ(data.rowCount, 1u);
  EXPECT_EQ(data.cells.size(), 2u);
}

// A folder a test made read-only goes with its temporary folder, also for a user who is not root.
TEST(TestTempDir, ReadOnlyFoldersGoWithIt) {
  std::string path;
  {
    rovlak::test::TempDir dir;
    path = dir.Path();
    std::filesystem::create_directories(dir.File("a/b"));
    std::ofstream(dir.File("a/b/c")) << "c";
    std::filesystem::permissions(dir.File("a/b"), std::filesystem::perms(0555));
    std::filesystem::permissions(dir.File("a"), std::filesystem::perms(0500));
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

// A quoted word reaches the program as the very bytes it stands for, whatever a folder's name holds.
TEST(TestShellQuote, TheShellPassesTheBytesOn) {
  rovlak::test::TempDir dir;
  for (const std::string word : {"", "a b", "О'Нил & Ко (2015)", "''", "$HOME `id` \"x\" \\ * ; | <>", "a\nb"}) {
    const int status = std::system(("printf %s " + rovlak::test::ShellQuote(word) + " >" +
                                    rovlak::test::ShellQuote(dir.File("said")))
                                       .c_str());
    EXPECT_EQ(status, 0) << word;
    EXPECT_EQ(rovlak::test::ReadFile(dir.File("said")), word);
  }
}
