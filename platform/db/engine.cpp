#include "platform/db/engine.h"
#include "platform/db/lock_folder.h"


#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/db/result.h"
#include "platform/format/format.h"
#include "platform/os/held_files.h"
#include "platform/os/os.h"
#include "platform/text/text.h"

namespace rovlak::db::engine {
namespace {

// Statements run with the isolation the checks were written for: they see what others have
// committed and never wait for a lock.
const char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                     isc_tpb_nowait};

// The backend runs its statements in the transaction whose handle it keeps in a private member
// and hands out only through a call its shared library does not export. The layer starts that
// transaction itself, with the parameters above. An explicit instantiation may name a private
// member (access is not checked there); that is the one way to the handle.
using TransactionMember = isc_tr_handle soci::firebird_session_backend::*;
TransactionMember TransactionHandle();
template <TransactionMember M>
struct TransactionHandleOf {
  friend TransactionMember TransactionHandle() { return M; }
};
template struct TransactionHandleOf<&soci::firebird_session_backend::trhp_>;

// The session's backend, taken out of the session when the layer detaches itself (see Close).
using BackendMember = soci::details::session_backend* soci::session::*;
BackendMember BackendOfSession();
template <BackendMember M>
struct BackendOfSessionOf {
  friend BackendMember BackendOfSession() { return M; }
};
template struct BackendOfSessionOf<&soci::session::backEnd_>;

// The longest text a parameter can be declared with in UTF8 (32765 bytes, 4 per character).
constexpr std::size_t kMaxCastChars = 8191;

std::string StatusMessage(const ISC_STATUS* status) {
  std::string msg;
  char buf[1024];
  const ISC_STATUS* p = status;
  while (fb_interpret(buf, sizeof buf, &p) > 0) {
    if (!msg.empty()) msg += '\n';
    msg += buf;
  }
  return msg.empty() ? "Firebird error" : msg;
}

// The engine ran out of memory. Its state is not to be trusted after that: the attachment is left
// as it is (freeing or detaching it has crashed the engine), and the check learns that memory ran
// short, as from any other allocation.
bool OutOfEngineMemory(const soci::soci_error& e) {
  const auto* fb = dynamic_cast<const soci::firebird_soci_error*>(&e);
  if (fb == nullptr) return false;
  for (std::size_t i = 0; i + 1 < fb->status_.size(); i += 2)
    if (fb->status_[i] == isc_arg_gds && fb->status_[i + 1] == isc_virmemexh) return true;
  return false;
}

// Under an address-space limit the engine does not survive an allocation of its own that fails:
// its state is broken from then on, and even its exit handler crashes the process. It is entered
// only with room to spare; a call with less ends as any allocation that failed, before the engine.
std::atomic<bool> g_engineStarted{false};

// Measured: the engine's start takes about 39 MiB of address space, a query a few. The address
// sanitizer's allocator, which the engine's allocations go to as well, takes it in larger steps.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kSanitizerSteps = 2;
#else
constexpr std::uint64_t kSanitizerSteps = 1;
#endif
constexpr std::uint64_t kEngineStartRoom = kSanitizerSteps * (std::uint64_t{48} << 20);
constexpr std::uint64_t kEngineRoom = kSanitizerSteps * (std::uint64_t{8} << 20);

}  // namespace

void EndSharedEngine() noexcept {
  // An end stuck behind a stopped neighbour's lock is cut short.
  if (!g_engineStarted) return;
  try {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      ::_exit(0);
    }).detach();
  } catch (...) {
    return;
  }
  fb_shutdown(0, fb_shutrsn_exit_called);
}

namespace {

std::uint64_t EngineRoomNeeded() { return g_engineStarted ? kEngineRoom : kEngineStartRoom; }

bool EngineHasRoom() { return os::AddressSpaceLeft() >= EngineRoomNeeded(); }

void RequireEngineRoom() {
  if (EngineHasRoom()) return;
  os::NoteAddressSpaceRefused(EngineRoomNeeded());
  throw std::bad_alloc();
}

void Check(const ISC_STATUS* status) {
  if (status[0] == 1 && status[1] != 0) throw DbError(StatusMessage(status));
}

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

// The statement cut at its ":NAME" placeholders: pieces.size() == names.size() + 1. Literals,
// quoted names and comments are passed over, so a colon inside them is no placeholder.
struct Placeholders {
  std::vector<std::string> pieces{std::string()};
  std::vector<std::string> names;
};

Placeholders FindPlaceholders(std::string_view sql) {
  Placeholders r;
  const std::size_t n = sql.size();
  std::size_t i = 0;
  auto copyTo = [&](std::size_t end) {
    r.pieces.back().append(sql.substr(i, end - i));
    i = end;
  };
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      while (j < n) {
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      copyTo(std::min(j, n));
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      const std::size_t e = sql.find('\n', i);
      copyTo(e == std::string_view::npos ? n : e);
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const std::size_t e = sql.find("*/", i + 2);
      copyTo(e == std::string_view::npos ? n : e + 2);
    } else if (c == ':' && i + 1 < n && IsNameStart(sql[i + 1])) {
      std::size_t j = i + 1;
      while (j < n && IsNameChar(sql[j])) ++j;
      r.names.emplace_back(sql.substr(i + 1, j - i - 1));
      r.pieces.emplace_back();
      i = j;
    } else {
      r.pieces.back() += c;
      ++i;
    }
  }
  return r;
}

std::tm ToTm(DateTime v) {
  int y, m, d, h, mi, s, ms;
  fmt::DecodeDate(v.value, y, m, d);
  fmt::DecodeTime(v.value, h, mi, s, ms);
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return t;
}

DateTime FromTm(const std::tm& t) {
  double date = 0;
  fmt::TryEncodeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, date);  // a time alone has no date
  const double time = (t.tm_hour * 3600.0 + t.tm_min * 60.0 + t.tm_sec) / 86400.0;
  return {date < 0 ? date - time : date + time};
}

// The kinds a placeholder can be bound as; part of a prepared statement's identity.
enum class Slot : char { Null = 'N', Text = 'T', ShortText = 't', Integer = 'I', Float = 'F', Date = 'D' };

// Text parameters are declared with one of two fixed lengths, so that the statement text does not
// change with the values and a prepared statement serves every later run.
constexpr std::size_t kShortCastChars = 255;

std::string TextPlaceholder(Slot slot) {
  return "CAST(? AS VARCHAR(" + std::to_string(slot == Slot::ShortText ? kShortCastChars : kMaxCastChars) +
         ") CHARACTER SET UTF8)";
}

// The values of one statement in the shapes the client binds, kept at fixed addresses for as long
// as the prepared statement lives.
struct Bindings {
  std::deque<std::string> texts;
  std::deque<long long> integers;
  std::deque<double> floats;
  std::deque<std::tm> dates;
  std::deque<soci::indicator> indicators;
};

const Value& FindParam(const Params& params, const std::string& name) {
  const std::string key = UpperAscii(name);
  for (const Param& p : params) {
    if (UpperAscii(p.name) == key) return p.value;
  }
  throw DbError("Parameter '" + name + "' has no value");
}

// The length in characters of each fixed-length text column (-1 for other columns). The client
// hands such a value over padded to its length in bytes, up to four per character in UTF8.
std::vector<std::ptrdiff_t> FixedLengths(const XSQLDA* da) {
  std::vector<std::ptrdiff_t> r;
  if (da == nullptr) return r;
  for (int i = 0; i < da->sqld; ++i) {
    const XSQLVAR& v = da->sqlvar[i];
    if ((v.sqltype & ~1) != SQL_TEXT) {
      r.push_back(-1);
      continue;
    }
    const int charset = v.sqlsubtype & 0xFF;
    const int bytesPerChar = charset == 4 ? 4 : charset == 3 ? 3 : 1;  // UTF8, UNICODE_FSS, others
    r.push_back(v.sqllen / bytesPerChar);
  }
  return r;
}

Value CellValue(const soci::row& row, std::size_t i, std::ptrdiff_t fixedChars) {
  if (row.get_indicator(i) == soci::i_null) return {};
  switch (row.get_properties(i).get_data_type()) {
    case soci::dt_string:
      if (fixedChars >= 0) return Value(text::LeftChars(row.get<std::string>(i), fixedChars));
      return Value(row.get<std::string>(i));
    case soci::dt_integer:
      return Value(row.get<int>(i));
    case soci::dt_long_long:
      return Value(row.get<long long>(i));
    case soci::dt_unsigned_long_long:
      return Value(static_cast<long long>(row.get<unsigned long long>(i)));
    case soci::dt_double:
      return Value(row.get<double>(i));
    case soci::dt_date:
      return Value(FromTm(row.get<std::tm>(i)));
    default:
      throw DbError("Column " + row.get_properties(i).get_name() + " has a type the layer does not read");
  }
}

// The client reads a file name in the character set of the locale it first meets (it keeps its
// converters for the process), which is ASCII in a host that never set one. Around an attach the
// calling thread alone reads UTF-8; the process locale is never changed. The first UTF-8 locale the
// system has serves: not every system has "C.UTF-8".
bool IsUtf8(locale_t locale) {
  const char* codeset = nl_langinfo_l(CODESET, locale);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// Null when the system has none.
locale_t Utf8Locale() {
  static const locale_t found = [] {
    // "" is the environment's own (LC_ALL, LC_CTYPE, LANG), taken when it is UTF-8.
    for (const char* name : {"C.UTF-8", "", "C.utf8", "en_US.UTF-8", "ru_RU.UTF-8"}) {
      const locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
      if (locale == nullptr) continue;
      if (IsUtf8(locale)) return locale;
      freelocale(locale);
    }
    return static_cast<locale_t>(nullptr);
  }();
  return found;
}

bool IsAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The engine, when it starts, takes SIGINT and SIGTERM to shut itself down on them: it is told never
// to act on a signal. It runs in a process of its own (RovlakDb), whose locale is UTF-8 for the
// paths it takes; attaches take turns.
int NoShutdownOnSignal(int reason, int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }

class AttachGuard {
 public:
  AttachGuard() : lock_(Mutex()) {
    // Decided before the engine first starts, whichever attach starts it. Without a folder the engine
    // would take its default one in /tmp, which any user may have made.
    if (const LockFolder& locks = ProcessLockFolder(); locks.path.empty()) throw DbError(locks.refusal);
    static const bool told = [] {
      ISC_STATUS_ARRAY status{};
      fb_shutdown_callback(status, NoShutdownOnSignal, fb_shut_confirmation, nullptr);
      return true;
    }();
    (void)told;
    if (const locale_t utf8 = Utf8Locale(); utf8 != nullptr) uselocale(utf8);
  }
  AttachGuard(const AttachGuard&) = delete;
  AttachGuard& operator=(const AttachGuard&) = delete;

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> lock_;
};

void End(isc_tr_handle* tr, bool commit) {
  if (*tr == 0) return;
  ISC_STATUS_ARRAY status{};
  if (commit) isc_commit_transaction(status, tr);
  else isc_rollback_transaction(status, tr);
  Check(status);
}

}  // namespace

// A statement prepared once; each run writes its values into the bound storage and executes it
// again.
struct PreparedQuery {
  Bindings b;
  std::vector<Slot> slots;
  std::vector<std::size_t> index;  // per placeholder: its place in the deque of its kind
  soci::row row;
  std::unique_ptr<soci::statement> st;
  std::vector<std::ptrdiff_t> fixed;
  bool described = false;
};

struct Connection::Impl {
  std::unique_ptr<soci::session> session;
  soci::firebird_session_backend* backend = nullptr;
  isc_tr_handle* tr = nullptr;  // the backend's own handle, which its statements run in
  bool explicitTx = false;
  bool engineOutOfMemory = false;  // the attachment is left to the process's end
  // Queries by statement text and placeholder kinds. A handful of texts serves a whole check.
  std::unordered_map<std::string, std::unique_ptr<PreparedQuery>> prepared;

  void Require() const {
    if (!session) throw DbError("Database is not open");
  }

  void StartIfNone() {
    if (*tr != 0) return;
      ISC_STATUS_ARRAY status{};
    isc_start_transaction(status, tr, 1, &backend->dbhp_, static_cast<int>(sizeof kTpb), kTpb);
    Check(status);
  }

  void End(bool commit) { engine::End(tr, commit); }

  std::int64_t Execute(std::string_view sql, const Params& params);
  void Query(std::string_view sql, const Params& params, ResultData& out);

  // Frees the prepared statements' handles through the client, so that destroying them afterwards
  // makes no call that could fail (and throw from a destructor) when the engine is gone.
  static void FreeHandle(PreparedQuery& q) noexcept {
    auto* sb = q.st ? static_cast<soci::firebird_statement_backend*>(q.st->get_backend()) : nullptr;
    if (sb != nullptr && sb->stmtp_ != 0) {
          ISC_STATUS_ARRAY status{};
      isc_dsql_free_statement(status, &sb->stmtp_, DSQL_drop);
      sb->stmtp_ = 0;
    }
  }
  void ReleasePrepared() noexcept {
    for (auto& [text, q] : prepared) FreeHandle(*q);
    prepared.clear();
  }
  void Drop(std::unordered_map<std::string, std::unique_ptr<PreparedQuery>>::iterator it) noexcept {
    FreeHandle(*it->second);
    prepared.erase(it);
  }
};

namespace {

void CheckParamsUsed(const Placeholders& ph, const Params& params) {
  for (const Param& p : params) {
    bool used = false;
    for (const std::string& n : ph.names) used = used || UpperAscii(n) == UpperAscii(p.name);
    if (!used) throw DbError("Parameter '" + p.name + "' does not occur in the statement");
  }
}

Slot SlotOf(const Value& v, const std::string& name) {
  if (v.IsNull()) return Slot::Null;
  if (v.IsInteger()) return Slot::Integer;
  if (v.IsFloat()) return Slot::Float;
  if (v.IsDateTime()) return Slot::Date;
  // Held as the database's character set holds it, and declared longer than any column it meets,
  // so that a comparison with a shorter column finds nothing instead of failing.
  const std::size_t chars = text::Length(text::FromCp1251(text::ToCp1251(v.AsString())));
  if (chars > kMaxCastChars)
    throw DbError("Parameter '" + name + "' is longer than " + std::to_string(kMaxCastChars) + " characters");
  return chars <= kShortCastChars ? Slot::ShortText : Slot::Text;
}

// The statement text the client prepares, with a placeholder of the slot's kind for each name.
std::string BoundText(const Placeholders& ph, const std::vector<Slot>& slots) {
  std::string text = ph.pieces[0];
  for (std::size_t k = 0; k < ph.names.size(); ++k) {
    // A null is bound as a short text: it compares with any column and never needs converting.
    text += slots[k] == Slot::Text ? TextPlaceholder(Slot::Text)
            : (slots[k] == Slot::ShortText || slots[k] == Slot::Null) ? TextPlaceholder(Slot::ShortText)
                                                                      : "?";
    text += ph.pieces[k + 1];
  }
  return text;
}

// Adds storage for each slot and binds it to the statement being prepared.
void Bind(Bindings& b, const std::vector<Slot>& slots, std::vector<std::size_t>& index,
          soci::details::prepare_temp_type& prep) {
  for (const Slot slot : slots) {
    switch (slot) {
      case Slot::Null:
        index.push_back(b.texts.size());
        b.texts.emplace_back();
        b.indicators.push_back(soci::i_null);
        prep, soci::use(b.texts.back(), b.indicators.back());
        break;
      case Slot::Text:
      case Slot::ShortText:
        index.push_back(b.texts.size());
        b.texts.emplace_back();
        prep, soci::use(b.texts.back());
        break;
      case Slot::Integer:
        index.push_back(b.integers.size());
        b.integers.push_back(0);
        prep, soci::use(b.integers.back());
        break;
      case Slot::Float:
        index.push_back(b.floats.size());
        b.floats.push_back(0);
        prep, soci::use(b.floats.back());
        break;
      case Slot::Date:
        index.push_back(b.dates.size());
        b.dates.push_back(std::tm{});
        prep, soci::use(b.dates.back());
        break;
    }
  }
}

// Writes the run's values into the bound storage.
void Assign(Bindings& b, const std::vector<Slot>& slots, const std::vector<std::size_t>& index,
            const Placeholders& ph, const Params& params) {
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const Value& v = FindParam(params, ph.names[k]);
    switch (slots[k]) {
      case Slot::Null:
        break;
      case Slot::Text:
      case Slot::ShortText:
        b.texts[index[k]] = text::FromCp1251(text::ToCp1251(v.AsString()));
        break;
      case Slot::Integer:
        b.integers[index[k]] = v.AsInteger();
        break;
      case Slot::Float:
        b.floats[index[k]] = v.AsFloat();
        break;
      case Slot::Date:
        b.dates[index[k]] = ToTm(v.AsDateTime());
        break;
    }
  }
}

// Prepared queries kept per connection; past this many distinct texts the oldest are dropped.
constexpr std::size_t kMaxPrepared = 64;

}  // namespace

void Connection::Impl::Query(std::string_view sql, const Params& params, ResultData& out) {
  Require();
  const Placeholders ph = FindPlaceholders(sql);
  CheckParamsUsed(ph, params);
  std::vector<Slot> slots;
  slots.reserve(ph.names.size());
  for (const std::string& name : ph.names) slots.push_back(SlotOf(FindParam(params, name), name));
  std::string key = BoundText(ph, slots);

  RequireEngineRoom();
  StartIfNone();
  auto it = prepared.find(key);
  try {
    if (it == prepared.end()) {
      if (prepared.size() >= kMaxPrepared) ReleasePrepared();
      auto q = std::make_unique<PreparedQuery>();
      q->slots = slots;
      soci::details::prepare_temp_type prep = (session->prepare << key);
      Bind(q->b, q->slots, q->index, prep);
      prep, soci::into(q->row);
      q->st = std::make_unique<soci::statement>(prep);
      it = prepared.emplace(std::move(key), std::move(q)).first;
    }
    PreparedQuery& q = *it->second;
    Assign(q.b, q.slots, q.index, ph, params);
    q.st->execute(false);
    if (!q.described) {
      q.fixed = FixedLengths(static_cast<soci::firebird_statement_backend*>(q.st->get_backend())->sqldap_);
      q.described = true;
    }
    for (std::size_t i = 0; i < q.row.size(); ++i) out.columns.push_back(q.row.get_properties(i).get_name());
    while (q.st->fetch()) {
      for (std::size_t i = 0; i < q.row.size(); ++i)
        out.cells.push_back(CellValue(q.row, i, i < q.fixed.size() ? q.fixed[i] : -1));
      ++out.rowCount;
    }
  } catch (const soci::soci_error& e) {
    if (OutOfEngineMemory(e)) {
      engineOutOfMemory = true;
      throw std::bad_alloc();
    }
    // A statement that failed is prepared afresh next time.
    if (it != prepared.end()) Drop(it);
    throw DbError(e.get_error_message());
  } catch (...) {
    if (it != prepared.end()) Drop(it);
    throw;
  }
}

std::int64_t Connection::Impl::Execute(std::string_view sql, const Params& params) {
  Require();
  const Placeholders ph = FindPlaceholders(sql);
  CheckParamsUsed(ph, params);
  std::vector<Slot> slots;
  for (const std::string& name : ph.names) slots.push_back(SlotOf(FindParam(params, name), name));
  const std::string text = BoundText(ph, slots);

  RequireEngineRoom();
  StartIfNone();
  std::int64_t affected = 0;
  try {
    Bindings b;
    std::vector<std::size_t> index;
    soci::details::prepare_temp_type prep = (session->prepare << text);
    Bind(b, slots, index, prep);
    Assign(b, slots, index, ph, params);
    soci::statement st(prep);
    st.execute(true);
    affected = st.get_affected_rows();
  } catch (const soci::soci_error& e) {
    if (OutOfEngineMemory(e)) {
      engineOutOfMemory = true;
      throw std::bad_alloc();
    }
    if (!explicitTx) {
      try {
        End(false);
      } catch (const DbError&) {
      }
    }
    throw DbError(e.get_error_message());
  }
  if (!explicitTx) End(true);
  return affected;
}

Connection::Connection() : impl_(std::make_unique<Impl>()) {}

Connection::~Connection() { Close(); }

namespace {

// The read-only mark of a database file, read from its header page as the engine keeps it (on-disk
// structure 12, native byte order).
enum class Mark { ReadOnly, Writable, Unreadable, Unknown };

// The database file `name` of the folder held as `folderFd`, opened once to be read: its descriptor
// and status, or -1 with errno (os::kNotRegularFile for anything but a regular file).
int OpenDatabaseFile(int folderFd, const std::string& name, struct stat& st) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  const bool looked = ::fstat(fd, &st) == 0;
  if (looked && S_ISREG(st.st_mode)) return fd;
  const int err = looked ? os::kNotRegularFile : errno;
  ::close(fd);
  errno = err;
  return -1;
}

// Whether the file open is another than the one the walk judged.
bool NotJudged(const struct stat& st, const JudgedDatabase& judged) {
  return judged.found && (st.st_dev != judged.device || st.st_ino != judged.inode);
}

std::string ReplacedRefusal(const std::string& database) {
  return "Файл базы данных " + database + " заменен другим после проверки его папок; повторите действие";
}

Mark ReadOnlyMark(int fd) {
  constexpr std::size_t kHeaderBytes = 44, kOdsAt = 18, kFlagsAt = 42;
  constexpr unsigned char kHeaderPage = 1;
  constexpr std::uint16_t kOdsMajorMask = 0x7FFF, kOds12 = 12, kReadOnlyFlag = 0x20;
  unsigned char header[kHeaderBytes]{};
  if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return Mark::Unknown;
  std::uint16_t ods = 0, flags = 0;
  std::memcpy(&ods, header + kOdsAt, sizeof ods);
  std::memcpy(&flags, header + kFlagsAt, sizeof flags);
  if (header[0] != kHeaderPage || (ods & kOdsMajorMask) != kOds12) return Mark::Unknown;
  return (flags & kReadOnlyFlag) != 0 ? Mark::ReadOnly : Mark::Writable;
}

// The mark of the database file `database`, read through one descriptor beneath its folder: the file
// the walk judged, or DbError.
Mark ReadOnlyMark(const std::string& database, const JudgedDatabase& judged) {
  const os::Folder folder(os::ExtractFileDir(database));
  if (folder.Fd() < 0) return Mark::Unreadable;
  struct stat st {};
  const int fd = OpenDatabaseFile(folder.Fd(), os::ExtractFileName(database), st);
  if (fd < 0) return errno == os::kNotRegularFile ? Mark::Unknown : Mark::Unreadable;
  if (NotJudged(st, judged)) {
    ::close(fd);
    throw DbError(ReplacedRefusal(database));
  }
  const Mark mark = ReadOnlyMark(fd);
  ::close(fd);
  return mark;
}

// What a user of a process whose engine keeps its locks to itself is told about a database file it
// may not attach.
std::string OwnLocksRefusal(const std::string& database, const std::string& what) {
  return "Файл базы данных " + database + " " + what + ". Эта программа работает со своей папкой блокировок " +
         ProcessLockFolder().path +
         " и поэтому открывает только базы данных в режиме только для чтения: иначе две копии СУБД могли бы "
         "писать в один файл, не зная друг о друге. Укажите в Check.ini ([DB] PATH) базу данных только для "
         "чтения (gfix -mode read_only) или, если с этой базой данных работают только программы этого "
         "пользователя, его папку блокировок в переменной FIREBIRD_LOCK: папку, которой владеет он (или root) "
         "и в которую никто другой писать не может. Все, кто работает с одной папкой блокировок, могут "
         "переписать файлы друг друга, поэтому папку, открытую для записи другим, программа не принимает";
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The engine's message after what failed in the user's words and what the user can do; it names the
// file by the database's name rather than by the name or the link of the engine's root that leads there.
std::string ExplainAttachFailure(const std::string& database, std::string engineText) {
  const LockFolder& locks = ProcessLockFolder();
  for (const char* alias : {wire::kDatabaseAlias, wire::kCopyAlias})
    for (const std::string& named : {locks.root + "/" + alias, "\"" + std::string(alias) + "\""}) {
      const std::string shown = named[0] == '"' ? "\"" + database + "\"" : database;
      for (std::size_t at = 0; !locks.root.empty() && (at = engineText.find(named, at)) != std::string::npos;
           at += shown.size())
        engineText.replace(at, named.size(), shown);
    }
  std::string reason;
  // A file is given to the engine by a name of its root's: only a server's name goes to it as it is.
  if (Utf8Locale() == nullptr && !IsAscii(database) && database[0] != '/') {
    reason = "В системе нет ни одной локали UTF-8 (ни C.UTF-8, ни C.utf8, ни en_US.UTF-8, ни ru_RU.UTF-8, ни "
             "локали окружения), а в пути к базе данных есть нелатинские буквы, которые без такой локали не "
             "передать СУБД. Установите локаль C.UTF-8 (пакет locales) или перенесите программу в папку с "
             "латинским именем";
  } else if (const int err = Contains(engineText, "pthread_create failed") ? EAGAIN : os::ThreadStartError(); err != 0) {
    // The engine's own threads did not start (a control group's process count reached): its message
    // names the lock folder, where it failed to.
    reason = "Процессу СУБД " + os::ThreadStartText(err);
  } else if (Contains(engineText, "operating system directive") ||
             (!locks.path.empty() && Contains(engineText, locks.path))) {
    reason = "СУБД не может работать в папке блокировок " + locks.path +
             ": у этого пользователя нет прав на нее или на файлы в ней. ";
    reason += locks.shared
                  ? "Укажите в переменной FIREBIRD_LOCK папку, в которую этот пользователь может писать, или "
                    "уберите эту переменную"
                  : "Повторите проверку: программа возьмет папку блокировок этого пользователя";
  } else if (Contains(engineText, "No such file or directory")) {
    reason = "Файл базы данных не найден. Проверьте путь [DB] PATH в Check.ini или установите программу заново";
  } else if (Contains(engineText, "Permission denied")) {
    reason = "У этого пользователя нет права читать файл базы данных или папки на пути к нему. Владелец "
             "установки может открыть их для всех (chmod a+r для файла, a+rx для папок)";
  } else {
    reason = "СУБД не открыла базу данных";
  }
  return reason + ". Сообщение СУБД: " + engineText;
}

}  // namespace

void Connection::Open(const std::string& name, const std::string& shown, const ConnectParams& login, bool readOnly,
                      const JudgedDatabase& judged) {
  Close();
  std::string cs;
  auto add = [&cs](const char* key, const std::string& value) {
    if (value.empty()) return;
    if (value.find('"') != std::string::npos) {
      throw DbError(std::string("The connection ") + key + " must not hold a double quote");
    }
    cs += std::string(key) + "=\"" + value + "\" ";
  };
  add("service", name);
  add("user", login.user);
  add("password", login.password);
  cs += "charset=UTF8";
  // Without the others' locks this engine must write nothing: attaching a writable database writes
  // its header already, so the file's mark is read first and the engine's word taken after.
  if (readOnly) {
    // A file this user cannot open the engine cannot open either: its message says why.
    const Mark mark = ReadOnlyMark(shown, judged);
    if (mark == Mark::Writable) throw DbError(OwnLocksRefusal(shown, "открыт для записи"));
    if (mark == Mark::Unknown)
      throw DbError(OwnLocksRefusal(shown, "не является базой данных Firebird 3 с отметкой «только для чтения»"));
  }
  RequireEngineRoom();
  try {
    std::unique_ptr<soci::session> session;
    {
      const AttachGuard guard;
      session = std::make_unique<soci::session>(soci::firebird, cs);
    }
    g_engineStarted = true;
    auto* backend = static_cast<soci::firebird_session_backend*>(session->get_backend());
    isc_tr_handle* tr = &(backend->*TransactionHandle());
    End(tr, false);  // whatever transaction of its own kind the backend may have begun
    impl_->session = std::move(session);
    impl_->backend = backend;
    impl_->tr = tr;
  } catch (const soci::soci_error& e) {
    if (OutOfEngineMemory(e) || !EngineHasRoom()) throw std::bad_alloc();
    throw DbError(ExplainAttachFailure(shown, e.get_error_message()));
  }
  if (!readOnly) return;
  bool marked = false;
  try {
    marked = ReadOnly();
  } catch (const DbError&) {
  }
  if (!marked) {
    Close();
    throw DbError(OwnLocksRefusal(shown, "открыт для записи"));
  }
}

// The backend's destructor commits and detaches and throws when either fails (an engine shut down
// under the connection, a server gone), which ends the process. The layer therefore ends the
// transaction and detaches through the client itself and frees the backend without running that
// destructor: everything it holds besides the two handles needs no destruction.
bool Connection::EngineOutOfMemory() const { return impl_->engineOutOfMemory; }

std::string Connection::Close() noexcept {
  if (!impl_->session) return {};
  if (impl_->engineOutOfMemory || !EngineHasRoom()) {
    // Nothing of it is given back to the engine, whose memory ran out under it: kept, not freed.
    struct Abandoned {
      std::unordered_map<std::string, std::unique_ptr<PreparedQuery>> prepared;
      std::unique_ptr<soci::session> session;
    };
    static auto* abandoned = new std::vector<Abandoned>;
    try {
      abandoned->push_back({std::move(impl_->prepared), std::move(impl_->session)});
    } catch (...) {
      (void)impl_->session.release();
    }
    impl_->prepared.clear();
    return {};
  }
  std::string error;
  auto note = [&error](const std::string& message) {
    if (!error.empty()) error += '\n';
    error += message;
  };
  impl_->ReleasePrepared();
  try {
    try {
      impl_->End(!impl_->explicitTx);
    } catch (const DbError& e) {
      note(e.what());
      if (*impl_->tr != 0) {
        ISC_STATUS_ARRAY status{};
        isc_rollback_transaction(status, impl_->tr);
      }
    }
    *impl_->tr = 0;
    ISC_STATUS_ARRAY status{};
    if (isc_detach_database(status, &impl_->backend->dbhp_) != 0) note(StatusMessage(status));
  } catch (...) {
    if (error.empty()) error = "Firebird error";
  }
  soci::details::session_backend*& backend = (*impl_->session).*BackendOfSession();
  ::operator delete(static_cast<void*>(backend));
  backend = nullptr;
  impl_->session.reset();
  impl_->backend = nullptr;
  impl_->tr = nullptr;
  impl_->explicitTx = false;
  return error;
}

bool Connection::EndReads() noexcept {
  if (!impl_->session || impl_->explicitTx) return true;
  try {
    impl_->End(true);
    return true;
  } catch (...) {
    return false;
  }
}

void Connection::Query(std::string_view sql, const Params& params, ResultData& out) { impl_->Query(sql, params, out); }

std::int64_t Connection::Execute(std::string_view sql, const Params& params) { return impl_->Execute(sql, params); }

void Connection::Begin() {
  impl_->Require();
  if (impl_->explicitTx) throw DbError("A transaction is already active");
  impl_->End(true);
  impl_->StartIfNone();
  impl_->explicitTx = true;
}

void Connection::Commit() {
  impl_->Require();
  if (!impl_->explicitTx) throw DbError("No transaction is active");
  impl_->explicitTx = false;
  impl_->End(true);
}

void Connection::Rollback() {
  impl_->Require();
  if (!impl_->explicitTx) throw DbError("No transaction is active");
  impl_->explicitTx = false;
  impl_->End(false);
}

bool Connection::ReadOnly() const {
  impl_->Require();
  const char items[] = {isc_info_db_read_only, isc_info_end};
  char answer[16]{};
  ISC_STATUS_ARRAY status{};
  isc_database_info(status, &impl_->backend->dbhp_, sizeof items, items, sizeof answer, answer);
  Check(status);
  if (answer[0] != isc_info_db_read_only) throw DbError("The database did not tell its access mode");
  const short length = static_cast<short>(isc_vax_integer(answer + 1, 2));
  return isc_vax_integer(answer + 3, length) != 0;
}

namespace {

std::string Dpb(const ConnectParams& params) {
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  auto add = [&dpb](char tag, const std::string& value) {
    if (value.empty()) return;
    if (value.size() > 255) throw DbError("The connection's user or password is too long");
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
  };
  add(isc_dpb_user_name, params.user);
  add(isc_dpb_password, params.password);
  return dpb;
}

}  // namespace

DatabaseCopy::DatabaseCopy(const std::string& database, const JudgedDatabase& judged) : database_(database) {
  // The folder is opened once: the turn is its lock, and the file, its copy and the copy's rename are
  // beneath that one descriptor, whatever its name leads to meanwhile.
  const std::string dir = os::ExtractFileDir(database), name = os::ExtractFileName(database);
  const std::string folder = dir.empty() ? "." : dir;
  folder_ = std::make_unique<os::Folder>(dir);
  if (folder_->Fd() < 0) {
    const int err = folder_->Error();
    folder_.reset();
    throw DbError("Не удалось открыть папку " + folder + ": " + os::ErrorText(err));
  }
  if (::flock(folder_->Fd(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    folder_.reset();
    if (err == EWOULDBLOCK)
      throw TurnTaken("справочную базу данных в папке " + folder +
                      " уже изменяет другая программа; изменения не внесены, повторите позже");
    throw DbError("Не удалось заблокировать папку " + folder + ": " + os::ErrorText(err));
  }
  struct stat st {};
  const int source = OpenDatabaseFile(folder_->Fd(), name, st);
  if (source < 0) {
    const int err = errno;
    folder_.reset();
    throw DbError("Не удалось открыть файл " + database + ": " + os::ErrorText(err));
  }
  if (NotJudged(st, judged)) {
    ::close(source);
    folder_.reset();
    throw DbError(ReplacedRefusal(database));
  }
  os::RemoveAbandoned(*folder_, [&name](std::string_view meant) { return meant == name; }, os::CutCopies::Keep);
  fd_ = os::CreateHeldFile(*folder_, name, 0600, hidden_);
  if (fd_ < 0) {
    const int err = errno;
    ::close(source);
    folder_.reset();
    throw DbError("Справочная база данных " + database +
                  " доступна только для чтения; изменить ее может только пользователь с правом записи в папку " +
                  folder + " (владелец установки): " + os::ErrorText(err));
  }
  const bool copied = os::CopyAll(source, fd_) && ::fchmod(fd_, st.st_mode & 0777) == 0 && ::fsync(fd_) == 0;
  const int err = errno;
  ::close(source);
  // The engine takes names alone: it reaches the copy by the folder's name.
  const std::string path = (dir.empty() ? "" : dir + "/") + hidden_;
  const std::string link = ProcessLockFolder().root + "/" + wire::kCopyAlias;
  ::unlink(link.c_str());
  if (copied && ::symlink(path.c_str(), link.c_str()) == 0) return;
  const int failed = copied ? errno : err;
  Drop();
  throw DbError((copied ? "Не удалось подготовить копию файла " : "Не удалось записать копию файла ") + database + ": " +
                os::ErrorText(failed));
}

DatabaseCopy::~DatabaseCopy() { Drop(); }

void DatabaseCopy::Drop() noexcept {
  ::unlink((ProcessLockFolder().root + "/" + wire::kCopyAlias).c_str());
  if (!placed_ && !hidden_.empty() && folder_) ::unlinkat(folder_->Fd(), hidden_.c_str(), 0);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  folder_.reset();  // and its lock with it
  hidden_.clear();
}

void DatabaseCopy::Mark(const ConnectParams& login, bool readOnly) {
  std::string dpb = Dpb(login);
  dpb += static_cast<char>(isc_dpb_set_db_readonly);
  dpb += static_cast<char>(1);
  dpb += static_cast<char>(readOnly ? 1 : 0);
  ISC_STATUS_ARRAY status{};
  isc_db_handle handle = 0;
  {
    const AttachGuard guard;
    isc_attach_database(status, 0, wire::kCopyAlias, &handle, static_cast<short>(dpb.size()), dpb.data());
  }
  if (status[0] == 1 && status[1] != 0) throw DbError(ExplainAttachFailure(database_, StatusMessage(status)));
  isc_detach_database(status, &handle);
  Check(status);
}

void DatabaseCopy::TakePlace() {
  const std::string name = os::ExtractFileName(database_);
  if (::renameat(folder_->Fd(), hidden_.c_str(), folder_->Fd(), name.c_str()) != 0)
    throw DbError("Не удалось заменить файл " + database_ + ": " + os::ErrorText(errno));
  placed_ = true;
}

}  // namespace rovlak::db::engine
