// A host program with a database of its own, as an accounting program has one: it runs the database
// engine in its own process for a writable database, with the environment its user gave it, and
// loads the checking library to check a report.
//   accounting_host LIBRARY REPORT FOLDER DATABASE MARK [db-first]
// Checks the report (mode ALL, protocols into FOLDER; with db-first after it has attached its
// database), then adds 1000 to ACCOUNT.AMOUNT of row 1 in a transaction that does not wait for
// locks, makes MARK.ready and commits once MARK.go exists. Prints "checked=PATH", then "updated" or
// "update: MESSAGE", then "committed" or "commit: MESSAGE". Exits 0 when the check gave a protocol.
//   accounting_host read DATABASE     prints "amount=N"
#include <dlfcn.h>
#include <ibase.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "check/api/Rovlak.h"
#include "platform/text/text.h"

namespace {

std::string Message(const ISC_STATUS* status) {
  std::string text;
  char buffer[512];
  const ISC_STATUS* p = status;
  while (fb_interpret(buffer, sizeof buffer, &p) > 0) text += (text.empty() ? "" : " ") + std::string(buffer);
  return text;
}

bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

isc_db_handle Attach(const std::string& path) {
  const std::string dpb = std::string(1, isc_dpb_version1) + char(isc_dpb_user_name) + char(6) + "SYSDBA";
  ISC_STATUS_ARRAY status{};
  isc_db_handle db = 0;
  isc_attach_database(status, 0, path.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
  if (Failed(status)) {
    std::printf("attach: %s\n", Message(status).c_str());
    std::exit(4);
  }
  return db;
}

isc_tr_handle Start(isc_db_handle& db) {
  static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_nowait};
  ISC_STATUS_ARRAY status{};
  isc_tr_handle tr = 0;
  isc_start_transaction(status, &tr, 1, &db, static_cast<short>(sizeof tpb), tpb);
  if (Failed(status)) {
    std::printf("start: %s\n", Message(status).c_str());
    std::exit(4);
  }
  return tr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "read") {
    isc_db_handle db = Attach(argv[2]);
    isc_tr_handle tr = Start(db);
    ISC_STATUS_ARRAY status{};
    XSQLDA* out = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(1)));
    out->version = SQLDA_VERSION1;
    out->sqln = 1;
    ISC_LONG amount = 0;
    short null = 0;
    out->sqlvar[0].sqltype = SQL_LONG + 1;
    out->sqlvar[0].sqldata = reinterpret_cast<char*>(&amount);
    out->sqlvar[0].sqlind = &null;
    isc_stmt_handle st = 0;
    isc_dsql_allocate_statement(status, &db, &st);
    isc_dsql_prepare(status, &tr, &st, 0, "select AMOUNT from ACCOUNT where ID = 1", 3, out);
    out->sqlvar[0].sqltype = SQL_LONG + 1;
    out->sqlvar[0].sqldata = reinterpret_cast<char*>(&amount);
    out->sqlvar[0].sqlind = &null;
    isc_dsql_execute(status, &tr, &st, 3, nullptr);
    const bool read = !Failed(status) && isc_dsql_fetch(status, &st, 3, out) == 0;
    std::free(out);
    if (!read) {
      std::printf("read: %s\n", Message(status).c_str());
      return 4;
    }
    std::printf("amount=%ld\n", static_cast<long>(amount));
    isc_dsql_free_statement(status, &st, DSQL_drop);
    isc_commit_transaction(status, &tr);
    isc_detach_database(status, &db);
    return 0;
  }
  if (argc < 6 || argc > 7) return 3;
  const bool dbFirst = argc == 7 && std::string(argv[6]) == "db-first";
  const std::string mark = argv[5];
  isc_db_handle db = 0;
  if (dbFirst) db = Attach(argv[4]);

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::printf("dlopen: %s\n", dlerror());
    return 3;
  }
  const auto checkFile3 = reinterpret_cast<decltype(&CheckFile3)>(dlsym(library, "CheckFile3"));
  Bstr result = nullptr;
  checkFile3(&result, rovlak::text::PathToUtf16(argv[2]).c_str(), rovlak::text::PathToUtf16(argv[3]).c_str(), u"ALL",
             0);
  const std::string checked = rovlak::text::PathFromUtf16(BstrView(result));
  BstrFree(result);
  std::printf("checked=%s\n", checked.c_str());
  std::fflush(stdout);

  if (!dbFirst) db = Attach(argv[4]);
  isc_tr_handle tr = Start(db);
  ISC_STATUS_ARRAY status{};
  isc_dsql_execute_immediate(status, &db, &tr, 0, "update ACCOUNT set AMOUNT = AMOUNT + 1000 where ID = 1", 3,
                             nullptr);
  if (Failed(status)) std::printf("update: %s\n", Message(status).c_str());
  else std::printf("updated\n");
  std::fflush(stdout);
  std::ofstream(mark + ".ready") << getpid();
  while (access((mark + ".go").c_str(), F_OK) != 0) usleep(20000);
  ISC_STATUS_ARRAY commit{};
  isc_commit_transaction(commit, &tr);
  if (Failed(commit)) std::printf("commit: %s\n", Message(commit).c_str());
  else std::printf("committed\n");
  isc_detach_database(commit, &db);
  return checked.empty() ? 1 : 0;
}
