// Access to the reference database (Firebird). The statements run are the build's own, named by
// Statement; values reach them only as bound parameters.
//
// The database engine never runs in the calling process: it runs in the helper program RovlakDb
// beside the code (one per process and database, started by the first attach, ended with the
// process), which keeps its locks in a folder of its own unless FIREBIRD_LOCK names one that nobody
// beyond whom the program trusts may write (trust.h). It serves only the identity it was started
// with: an attach after the process changed its user or group starts another. A helper that does not
// answer within 30 seconds (a lock table held by a process that does not go on), or that dies, is
// ended and the call throws DbError with the reason; the next attach starts another. Nothing of the
// caller's process is changed: its environment, signals, exit and children.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rovlak::db {

// Every failure of the layer: the engine's message for database errors.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A date-time as days since 30.12.1899, the fraction being the time of day.
struct DateTime {
  double value = 0;
};

// A parameter or a column value: null, text (UTF-8), integer, float or date-time.
class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(int v) : v_(std::int64_t{v}) {}
  Value(long v) : v_(std::int64_t{v}) {}
  Value(long long v) : v_(std::int64_t{v}) {}
  Value(double v) : v_(v) {}
  Value(DateTime v) : v_(v) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
  bool IsText() const { return std::holds_alternative<std::string>(v_); }
  bool IsInteger() const { return std::holds_alternative<std::int64_t>(v_); }
  bool IsFloat() const { return std::holds_alternative<double>(v_); }
  bool IsDateTime() const { return std::holds_alternative<DateTime>(v_); }

  // Null reads as "" and 0. Numbers and dates are written in the fixed regional format
  // (decimal ",", "dd.mm.yyyy"); text converts to a number or date by the same rules and throws
  // DbError when it is not one.
  std::string AsString() const;
  std::int64_t AsInteger() const;
  double AsFloat() const;
  DateTime AsDateTime() const;

 private:
  std::variant<std::monostate, std::string, std::int64_t, double, DateTime> v_;
};

struct Param {
  std::string name;  // without the colon; matched without regard to ASCII case
  Value value;
};
using Params = std::vector<Param>;

struct ResultData;

// One row of a result; it keeps the result alive.
class Row {
 public:
  // The column of that name (ASCII case ignored); throws DbError when there is none.
  const Value& operator[](std::string_view column) const;
  const Value& At(std::size_t index) const;
  std::size_t Size() const;

 private:
  friend class Rows;
  Row(std::shared_ptr<const ResultData> data, std::size_t index) : data_(std::move(data)), index_(index) {}
  std::shared_ptr<const ResultData> data_;
  std::size_t index_;
};

// All rows of a query, fetched at once, in the order the database returned them.
class Rows {
 public:
  Rows();
  std::size_t Size() const;
  bool Empty() const { return Size() == 0; }
  Row operator[](std::size_t index) const;  // throws DbError when out of range
  // Column names as the database reports them (upper case for unquoted names and aliases).
  const std::vector<std::string>& Columns() const;

 private:
  friend class Database;
  explicit Rows(std::shared_ptr<const ResultData> data) : data_(std::move(data)) {}
  std::shared_ptr<const ResultData> data_;
};

// The statements the build runs, each with its parameters (the helper knows their text; nothing else
// reaches the engine). The look-ups of the checks, then the calendar window's.
enum class Statement : std::uint16_t {
  AddressAbbreviations = 1,  // SCNAME, LVL of t_socrbase
  Region,                    // t_kladr by NAME, RAION, CITY, PUNKT
  District,                  // t_kladr by NAME, REGION, CITY, PUNKT
  CityAnyRegion,             // t_kladr by NAME, PUNKT: a city of any region
  CityInRegion,              // t_kladr by NAME, REGION, PUNKT
  CityInDistrict,            // t_kladr by NAME, REGION, RAION, PUNKT
  Settlement,                // t_kladr by NAME, REGION, RAION, CITY
  Street,                    // t_street by NAME, REGION, RAION, CITY, PUNKT
  House,                     // t_DOMA by REGION, RAION, CITY, PUNKT, STREET
  Calendar,                  // T_CALENDAR of the federation (region 0) and of REGION
  Okved,                     // t_okved by CODE
  ReportingPeriod,           // PERIOD_YEAR, PERIOD_KVART of t_otchet_period holding D
  ListPosition,              // SPIS (the list's number) and KOD of LGOT_PROF by KOD
  CalendarDays,              // every row of t_calendar
  CalendarDay,               // t_calendar by DATE_RED = dat
  CalendarInsert,            // a row of t_calendar: DATE_RED, IS_WORK, REGION_CODE
  CalendarUpdate,            // IS_WORK, REGION_CODE of the row at OLD_DATE_RED
};

struct ConnectParams {
  // A file path (attached in embedded mode) or "host:/path" on a database server.
  std::string database;
  std::string user;
  std::string password;
};

// A database file as the walk that judged it reached it (db::VerdictFiles::DatabaseRefusal): the path
// it came to, every link followed and "." and ".." taken as the kernel takes them (what the engine's
// process is handed), and which file that was. `found` is false where no file was judged (a server's
// database, one that is missing): the path is then resolved as the engine's open would resolve it.
struct JudgedDatabase {
  std::string path;
  std::uint64_t device = 0, inode = 0;
  bool found = false;
};

// One connection. Statements outside Begin/Commit run in a read-committed transaction that the
// connection keeps; Execute commits it after each statement. The connection character set is
// UTF8: text goes in and out as UTF-8. A text parameter is compared as the database's character
// set (windows-1251) holds it: a character it cannot hold becomes "?", and a text longer than a
// column never fails a comparison (up to 8191 characters; a longer text is refused with DbError).
// A query is prepared once per statement text and kind of its values, and run again from then on.
class Database {
 public:
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Throws DbError with what failed in the user's words, what the user can do and the engine's own
  // message, or std::bad_alloc where memory ran short. An engine that keeps its locks to itself (no
  // FIREBIRD_LOCK) attaches a database file only when it is marked read-only, and reads the mark
  // before it opens the file.
  void Open(const ConnectParams& params);
  // The same, but returns at once: the engine attaches while the caller goes on, and what failed is
  // thrown by the next call on this Database (Settle waits for it).
  void StartOpen(const ConnectParams& params);
  // The same for the file a walk judged (`judged`), which the engine's process is handed as it was.
  void StartOpen(const ConnectParams& params, const JudgedDatabase& judged);
  void Settle();
  // Whether the engine ran out of memory under this attachment (a query then threw std::bad_alloc):
  // that engine has been ended, and the attachment serves no further call.
  bool EngineOutOfMemory() const;
  // Whether the engine that held this attachment is gone (ended, or the process forked since): it
  // serves no further call.
  bool Lost() const;
  // How the engine that Lost() found gone ended ("Процесс СУБД … завершился аварийно (SIGKILL)"), said
  // once for all the attachments it held; empty where it is not known or was taken already.
  std::string TakeEnd() const;
  // An open Begin is rolled back, else the connection's transaction committed. Never throws:
  // returns the engine's message when ending the transaction or detaching failed, else "".
  std::string Close() noexcept;
  bool IsOpen() const;
  // Ends the transaction that statements outside Begin run in (committed); nothing while Begin is
  // active. Returns without waiting for the engine: false when the request could not be sent; where
  // the engine could not end it, the attachment is Lost() from then on.
  bool EndReads() noexcept;

  // The parameters are the statement's own, each once (names matched without regard to case).
  Rows Query(Statement statement, const Params& params = {});
  // The same query sent ahead of need: the engine runs it while the caller goes on (also while the
  // attach started by StartOpen is still under way). Take waits for its rows and throws what the
  // query (or the attach) failed with; a query nobody will take is told Unwanted.
  std::uint64_t QueryAhead(Statement statement, const Params& params = {});
  Rows Take(std::uint64_t request);
  void Unwanted(std::uint64_t request) noexcept;
  // Returns the number of rows the statement changed. Only a database the helper may write takes one
  // (a copy of ChangeReadOnlyDatabase's, or a file whose locks the user shares).
  std::int64_t Execute(Statement statement, const Params& params = {});

  void Begin();
  void Commit();
  void Rollback();
  bool InTransaction() const;  // between Begin and Commit or Rollback

  // A read-only database opens for any user who can read its file; nothing can change it in place
  // (see ChangeReadOnlyDatabase). Throws DbError when the database is not open.
  bool ReadOnly() const;
  // True when the file the connection reads is no longer the one its path names: another file was
  // put in its place since the open. Never true for a database on a server.
  bool FileReplaced() const;
  // The same where a walk judged what the path names now (`now`).
  bool FileReplaced(const JudgedDatabase& now) const;

 private:
  friend void ChangeReadOnlyDatabase(const ConnectParams&, const std::function<bool(Database&)>&,
                                     const JudgedDatabase&);
  // copy: a copy of the database file that the helper makes, which nobody else has open; it may be
  // written whatever the lock folder, and its Close with `keep` puts it in the file's place.
  // `judgedFile`: the file is the one the walk judged, else whatever its path holds now.
  void Start(const ConnectParams& params, bool copy, const JudgedDatabase& judged = {}, bool judgedFile = true);
  std::string Close(bool keep) noexcept;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Ends this process's database engine and waits for it (a few seconds at most): its lock folder is
// gone when this returns. The next attach starts it again. A program calls it before it ends; a
// host's engine ends on its own once the host has ended.
void EndEngines() noexcept;

// Runs `change` on a writable copy of the read-only database file that params names, then puts the
// copy, read-only again, in the file's place in one step: connections to the old file go on reading
// it, the next open reads the new one. The copy is the helper's own, made beside the file, so this
// needs the right to write the file's folder (the owner's, in an installation shared by several
// users); without it DbError says so and nothing changes. Nothing changes either when `change`
// returns false or throws. No other file's read-only mark is ever changed. Where a walk judged the
// file (`judged`), that file is the one copied, by the path the walk came to: another put in its place
// since is refused, unless a change that had the turn first put it there.
void ChangeReadOnlyDatabase(const ConnectParams& params, const std::function<bool(Database&)>& change,
                            const JudgedDatabase& judged = {});

}  // namespace rovlak::db
