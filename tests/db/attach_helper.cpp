// Attaches the database given on the command line from a process of its own, while the test
// process holds its own attachment: reads the shipped calendar, writes one row and prints both.
//   db_attach_helper DATABASE APPDIR            as above
//   db_attach_helper DATABASE APPDIR hold       changes the read-only DATABASE through its copy
//                                               (db::ChangeReadOnlyDatabase), prints "copying" once
//                                               the copy is open and waits there until killed
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/db/db.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  try {
    if (argc == 4 && std::strcmp(argv[3], "hold") == 0) {
      rovlak::db::ChangeReadOnlyDatabase({argv[1], "SYSDBA", "masterkey"}, [](rovlak::db::Database&) {
        std::printf("copying\n");
        std::fflush(stdout);
        for (;;) pause();
        return false;
      });
      return 1;
    }
    rovlak::db::Database db;
    db.Open({argv[1], "SYSDBA", "masterkey"});
    const auto rows = db.Query(rovlak::db::Statement::Calendar, {{"REGION", 0}});
    const auto changed = db.Execute(rovlak::db::Statement::CalendarInsert,
                                    {{"DATE_RED", "2017-01-02"}, {"IS_WORK", 0}, {"REGION_CODE", 99}});
    std::printf("rows=%zu inserted=%lld\n", rows.Size(), static_cast<long long>(changed));
    return 0;
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    return 1;
  }
}
