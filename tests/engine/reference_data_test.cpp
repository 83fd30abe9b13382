#include "engine/core/ReferenceData.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <tuple>

#include "engine/core/Context.h"
#include "engine/core/ReferenceLookups.h"
#include "platform/db/settings.h"
#include "platform/ini/ini.h"
#include "tests/support/engine_process.h"
#include "tests/support/helper_of.h"
#include "tests/support/refdb.h"
#include "tests/support/tempdir.h"

extern char** environ;

namespace rovlak {
namespace {

class ReferenceDataTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  CheckContext ctx;

  // A library folder whose default database (db/Rovlak.gdb) is a fresh copy of the reference data.
  std::string FreshDefaultDb() { return test::BuildFreshReferenceDb(dir.File("db")); }
  std::string Log() { return test::ReadFile(dir.File("CheckErr.log")); }
  // The working-day flag of the date in region 45 as a check call of its own loads the calendar;
  // -1 when the calendar does not list the date.
  std::int64_t WorkingDayInNextCall(const std::string& date) {
    CheckContext c;
    TfmDM dm(dir.Path());
    c.fmDM = &dm;
    LoadCalendar(c, "045");
    c.fmDM = nullptr;
    const MultiArrayPtr day = c.HolidayCalendar->Lookup(date);
    return day ? day->Lookup("IS_WORK")->AsInteger() : -1;
  }
  // Entries begin with "dd.mm.yyyy H:mm:ss:" at the start of the file or of a line.
  static long Entries(const std::string& log) {
    static const std::regex head(R"((^|\n)\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d:)");
    return std::distance(std::sregex_iterator(log.begin(), log.end(), head), std::sregex_iterator());
  }
};

TEST_F(ReferenceDataTest, OpensTheDefaultDatabaseAndStoresItsPath) {
  const std::string db = FreshDefaultDb();
  TfmDM dm(dir.Path());
  EXPECT_TRUE(dm.Connected());
  EXPECT_EQ(dm.DatabaseName(), "db/Rovlak.gdb");
  EXPECT_EQ(dm.DatabasePath(), dir.Path() + "/db/Rovlak.gdb");
  EXPECT_TRUE(std::filesystem::equivalent(dm.DatabasePath(), db));
  EXPECT_EQ(ini::IniFile(dir.File("Check.ini")).ReadString("DB", "PATH", "?"), dm.DatabaseName());
  EXPECT_FALSE(std::filesystem::exists(dir.File("CheckErr.log")));
}

TEST_F(ReferenceDataTest, RelativePathIsTakenFromTheLibrarysFolderAndAbsoluteOrServerPathsStay) {
  const std::string db = test::BuildFreshReferenceDb(dir.File("data"));
  ini::IniFile settings(dir.File("Check.ini"));
  settings.WriteString("DB", "PATH", "data/Rovlak.gdb");
  {
    TfmDM dm(dir.Path());
    EXPECT_TRUE(dm.Connected());
    EXPECT_TRUE(std::filesystem::equivalent(dm.DatabasePath(), db));
  }
  EXPECT_EQ(settings.ReadString("DB", "PATH", ""), "data/Rovlak.gdb");
  // As a settings file written on Windows has it: the setting is kept as written.
  settings.WriteString("DB", "PATH", "data\\Rovlak.gdb");
  {
    TfmDM dm(dir.Path());
    EXPECT_TRUE(dm.Connected());
    EXPECT_EQ(dm.DatabasePath(), dir.Path() + "/data/Rovlak.gdb");
  }
  EXPECT_EQ(settings.ReadString("DB", "PATH", ""), "data\\Rovlak.gdb");
  EXPECT_FALSE(std::filesystem::exists(dir.File("CheckErr.log")));
  EXPECT_EQ(db::ResolveDatabasePath("/srv/r.gdb", "/app/"), "/srv/r.gdb");
  EXPECT_EQ(db::ResolveDatabasePath("server:/data/r.gdb", "/app/"), "server:/data/r.gdb");
  EXPECT_EQ(db::ResolveDatabasePath("db/r.gdb", "/app"), "/app/db/r.gdb");
}

TEST_F(ReferenceDataTest, MissingDatabaseIsLoggedOnceAndLookupsFailCleanly) {
  const std::string missing = dir.File("nowhere/Missing.gdb");
  ini::IniFile settings(dir.File("Check.ini"));
  settings.WriteString("DB", "PATH", missing);
  settings.WriteString("DB", "PASSWORD", "never-in-the-log");
  {
    TfmDM dm(dir.Path());
    ctx.fmDM = &dm;
    EXPECT_FALSE(dm.Connected());
    EXPECT_EQ(dm.DatabaseName(), missing);
    EXPECT_THROW(dm.Select(db::Statement::CalendarDays), db::DbError);
    EXPECT_THROW(LoadCalendar(ctx, "002"), db::DbError);
    EXPECT_THROW(CheckOkved(ctx, "", "f.xml", "01.11"), db::DbError);
    ctx.fmDM = nullptr;
  }
  EXPECT_EQ(ctx.HolidayCalendar->Count(), 0);
  EXPECT_EQ(ctx.ResultRegistry->Count(), 0);
  EXPECT_EQ(settings.ReadString("DB", "PATH", ""), missing);

  // One entry; the client's message may itself hold line breaks.
  const std::string log = Log();
  EXPECT_EQ(Entries(log), 1) << log;
  EXPECT_TRUE(log.ends_with("\n"));
  EXPECT_NE(log.find("Missing.gdb"), std::string::npos);
  EXPECT_EQ(log.find("never-in-the-log"), std::string::npos);
}

TEST_F(ReferenceDataTest, ErrorLogAppendsLinesAsTheyAre) {
  TfmDM dm(dir.Path());
  EXPECT_FALSE(dm.Connected());  // no database here: the first line
  dm.WriteErrorLog("два\r\nряда");
  const std::string log = Log();
  EXPECT_EQ(Entries(log), 2);
  EXPECT_TRUE(log.ends_with(":два\r\nряда\n")) << log;  // UTF-8, as a terminal shows it
}

// The engine's process ended under an open module (killed, out of memory): the lookup fails with an
// error that says how it ended and which request it left unanswered, the module closes without
// ending the process and logs why, and the process goes on. A module made afterwards gets a new
// engine. Where the helper's first process, which tells how the engine ended, was killed as well,
// the error says that nothing was told and why.
TEST_F(ReferenceDataTest, EngineEndedUnderAnOpenModuleFailsTheLookupNotTheProcess) {
  const struct {
    bool first;  // the helper's first process killed, not its engine's
    const char* said;
  } cases[] = {
      {false, "/RovlakDb завершился аварийно (SIGKILL), не ответив на запрос «чтение из базы данных»"},
      {true, "/RovlakDb завершился, не ответив на запрос «чтение из базы данных» и не сообщив как: его первый "
             "процесс, который об этом сообщает, тоже завершен"},
  };
  FreshDefaultDb();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    {
      TfmDM dm(dir.Path());
      ctx.fmDM = &dm;
      ASSERT_TRUE(dm.Connected());
      LoadCalendar(ctx, "002");
      ASSERT_GT(ctx.HolidayCalendar->Count(), 0);
      pid_t keeper = 0, engine = 0;
      RovlakHelperOf(::getpid(), &keeper, &engine);
      ASSERT_NE(keeper, 0);
      ASSERT_EQ(test::EngineProcesses(), std::vector<pid_t>{engine});
      const int socket = RovlakSocketTo(keeper);
      ASSERT_GE(socket, 0);
      ASSERT_EQ(::kill(c.first ? keeper : engine, SIGKILL), 0);
      // Until both of its processes have ended (the engine's ends with the first): the lookup's
      // request then goes to no process at all.
      pollfd closed{socket, POLLRDHUP, 0};
      for (int i = 0; i < 600 && (closed.revents & (POLLRDHUP | POLLHUP)) == 0; ++i) ::poll(&closed, 1, 100);
      ASSERT_NE(closed.revents & (POLLRDHUP | POLLHUP), 0);
      try {
        LoadCalendar(ctx, "002");
        ADD_FAILURE() << "a lookup after the engine ended";
      } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
      }
      ctx.fmDM = nullptr;
    }
    TfmDM again(dir.Path());
    ctx.fmDM = &again;
    EXPECT_TRUE(again.Connected());
    LoadCalendar(ctx, "002");
    EXPECT_GT(ctx.HolidayCalendar->Count(), 0);
    ctx.fmDM = nullptr;
  }
}

// The engine ended under a calculation's look-up of its activity code: that look-up is left out
// and the loss said once, naming the look-up; the check goes on (the rules that need no look-up
// still run), and every later look-up of the call is left out as lost, said no more.
TEST_F(ReferenceDataTest, ADatabaseLostUnderTheActivityCodeLeavesOutThatLookUpAlone) {
  FreshDefaultDb();
  TfmDM dm(dir.Path());
  ctx.fmDM = &dm;
  ASSERT_TRUE(dm.Connected());
  const std::vector<pid_t> engines = test::EngineProcesses();
  ASSERT_EQ(engines.size(), 1u);
  ASSERT_EQ(::kill(engines[0], SIGKILL), 0);
  EXPECT_NO_THROW(CheckOkved(ctx, "", "/tmp/r/PFR.XML", "99.99"));
  EXPECT_NO_THROW(CheckOkved(ctx, "", "/tmp/r/PFR.XML", "99.98"));
  auto struc = ctx.ResultRegistry->Items("STRUC");
  ASSERT_EQ(struc->Items("CNT")->AsInteger(), 1);
  const std::string text = struc->Items(1)->Items("TXT")->AsString();
  EXPECT_TRUE(text.starts_with("Справочная база данных потеряна во время проверки")) << text;
  EXPECT_NE(text.find("начиная с кода по ОКВЭД файла PFR.XML, проверки по справочной базе не выполнены"),
            std::string::npos)
      << text;
  EXPECT_EQ(struc->Items(1)->Items("TYP")->AsString(), "40");
  ctx.fmDM = nullptr;
}

// The calls of one process keep their attachment, and each call still sees what another process
// committed after the previous one.
TEST_F(ReferenceDataTest, CalendarChangeCommittedByAnotherProcessIsSeenByTheNextCall) {
  const std::string db = FreshDefaultDb();
  ASSERT_EQ(WorkingDayInNextCall("03.03.2015"), -1);

  std::ofstream(dir.File("change.sql"))
      << "insert into T_CALENDAR (DATE_RED, IS_WORK, REGION_CODE) values ('2015-03-03', 0, 45);\ncommit;\n";
  std::string isql = ROVLAK_ISQL, user = "-user", sysdba = "SYSDBA", input = "-i", script = dir.File("change.sql"),
              target = db;
  char* argv[] = {isql.data(), user.data(), sysdba.data(), input.data(), script.data(), target.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(WorkingDayInNextCall("03.03.2015"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("CheckErr.log")));
}

// The shipped database is read-only; a calendar import puts a changed copy in its place. The
// attachment the process keeps from the first call is to the old file: the next call reads the new.
TEST_F(ReferenceDataTest, ReadOnlyDatabaseReplacedByAnImportIsSeenByTheNextCall) {
  const db::ConnectParams params{FreshDefaultDb(), "SYSDBA", ""};
  test::MarkReadOnly(params.database, true);
  ASSERT_EQ(WorkingDayInNextCall("04.03.2015"), -1);
  db::ChangeReadOnlyDatabase(params, [](db::Database& copy) {
    copy.Execute(db::Statement::CalendarInsert, {{"DATE_RED", "2015-03-04"}, {"IS_WORK", 0}, {"REGION_CODE", 45}});
    return true;
  });
  EXPECT_EQ(WorkingDayInNextCall("04.03.2015"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("CheckErr.log"))) << Log();
}

class CalendarTest : public ReferenceDataTest {
 protected:
  void SetUp() override {
    const std::string path = FreshDefaultDb();
    db::Database db;
    db.Open({path, "SYSDBA", ""});
    for (const auto& [date, work, region] : {std::tuple{"2015-03-20", 0, 2}, {"2015-01-01", 1, 2}, {"2015-04-14", 0, 5}})
      db.Execute(db::Statement::CalendarInsert, {{"DATE_RED", date}, {"IS_WORK", work}, {"REGION_CODE", region}});
    db.Close();
    dm = std::make_unique<TfmDM>(dir.Path());
    ctx.fmDM = dm.get();
  }
  void TearDown() override { ctx.fmDM = nullptr; }
  std::unique_ptr<TfmDM> dm;
};

TEST_F(CalendarTest, LoadsTheCommonDatesAndThoseOfTheRegion) {
  LoadCalendar(ctx, "002");
  auto cal = ctx.HolidayCalendar;
  ASSERT_NE(cal->Lookup("20.03.2015"), nullptr);
  EXPECT_EQ(cal->Lookup("20.03.2015")->Lookup("IS_WORK")->AsInteger(), 0);
  EXPECT_EQ(cal->Lookup("14.04.2015"), nullptr);  // another region
  // Common dates with their flags; the node's own value is the integer 1.
  ASSERT_NE(cal->Lookup("27.02.2010"), nullptr);
  EXPECT_EQ(cal->Lookup("27.02.2010")->Lookup("IS_WORK")->AsInteger(), 1);
  EXPECT_EQ(cal->Lookup("08.03.2010")->Lookup("IS_WORK")->AsInteger(), 0);
  EXPECT_EQ(cal->Lookup("08.03.2010")->OwnValue().Kind(), VarKind::Int32);
  EXPECT_EQ(cal->Lookup("08.03.2010")->AsInteger(), 1);
  // A date of region 0 that the region lists again stays one entry.
  ASSERT_NE(cal->Lookup("01.01.2015"), nullptr);
  EXPECT_EQ(cal->Lookup("01.01.2015")->Count(), 1);
  EXPECT_EQ(cal->Lookup("01.01.2015")->AsInteger(), 1);

  const int withRegion = cal->Count();
  ctx.HolidayCalendar = NewMultiArray();
  LoadCalendar(ctx, "00X");
  EXPECT_EQ(ctx.HolidayCalendar->Count(), withRegion - 1);  // region 0 alone
  EXPECT_EQ(ctx.HolidayCalendar->Lookup("20.03.2015"), nullptr);
  ctx.HolidayCalendar = NewMultiArray();
  LoadCalendar(ctx, "");
  EXPECT_EQ(ctx.HolidayCalendar->Count(), withRegion - 1);
}

TEST_F(CalendarTest, ActivityCodesAreLookedUpLiterally) {
  CheckOkved(ctx, "Расчёт", "/tmp/r/PFR.XML", "01.11");
  EXPECT_EQ(ctx.ResultRegistry->Lookup("STRUC"), nullptr);

  for (const char* code : {"99.99", "01.11' OR '1'='1", "", "01.11"}) CheckOkved(ctx, "Расчёт", "/tmp/r/PFR.XML", code);
  auto struc = ctx.ResultRegistry->Items("STRUC");
  ASSERT_EQ(struc->Items("CNT")->AsInteger(), 3);
  auto rec = struc->Items(1);
  EXPECT_EQ(rec->Items("CAPTION")->AsString(), "ОШИБКА 30");
  EXPECT_EQ(rec->Items("TXT")->AsString(), "Указанное значение кода по ОКВЭД (99.99) отсутствует в классификаторе ");
  EXPECT_EQ(rec->Items("NODE")->AsString(), "");
  EXPECT_EQ(rec->Items("TYP")->AsString(), "30");
  EXPECT_EQ(rec->Items("ZAGOLOVOK")->AsString(), "Ошибка Расчёт");
  EXPECT_EQ(rec->Items("CHFILENAME")->AsString(), "PFR.XML");
  EXPECT_EQ(rec->Items("STR")->AsString(), "0");
  EXPECT_EQ(struc->Items(2)->Items("TXT")->AsString(),
            "Указанное значение кода по ОКВЭД (01.11' OR '1'='1) отсутствует в классификаторе ");
  EXPECT_EQ(struc->Items(3)->Items("TXT")->AsString(), "Указанное значение кода по ОКВЭД () отсутствует в классификаторе ");
  EXPECT_EQ(ctx.ResultRegistry->Items("SUMMARY")->Items("30")->Items("CNT")->AsInteger(), 3);
}

}  // namespace
}  // namespace rovlak
