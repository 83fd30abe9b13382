// What the library and its database helper (RovlakDb) say to each other over their socket: frames
// of a 32-bit length, a 64-bit request id (a reply carries its request's) and a body, read and
// written whole. The helper's first frame, unasked, has id 0 and starts with its build's id: the
// library talks on only to a helper of its own build, so the layout is this file's alone.
//
// The socket keeps records apart (SOCK_SEQPACKET). A frame goes as records of at most kRecord bytes,
// each led by its kind, the last one marked: the helper's first process, which reports how the
// engine's process ended once it has, writes on the same socket as the engine, and its report is a
// record of its own, never read as a piece of a frame the engine was cut off in (that one is dropped).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/db.h"
#include "platform/db/result.h"

namespace rovlak::db::wire {

// A request starts with its operation; a reply with its outcome.
enum class Op : std::uint8_t {
  Setup = 1,  // the first request, and only then: what the library decided (Setup)
  Open,       // the database of the Setup; the attachment is known by this request's id from now on
  Copy,       // a writable copy of that database file, made by the helper, attached as Open attaches
  Close,      // an attachment; a copy's with whether it takes the database's place
  Query,      // a statement of the build's (Statement), by its number, with its parameters
  Execute,
  Begin,
  Commit,
  Rollback,
  EndReads,
  ReadOnly,
};

// What the library decided for the helper before it started it (trust.h), its first request: the
// helper takes it as it is and decides nothing about it again.
struct Setup {
  // The engine's own configuration files, as the library wrote them.
  std::string firebirdConf, pluginsConf, databasesConf;
  // What the engine's root folder links to: a plain name in it ("plugins/libEngine12.so") and the
  // installation's file; and what it holds a copy of, made by the helper: the character sets'
  // modules, which the engine takes only by their own path, never through a link.
  std::vector<std::pair<std::string, std::string>> links, copies;
  // The folder the helper's own folder is made in, its descriptor kBase.
  std::string base;
  std::string locks;  // a lock folder to share; empty: the helper's own folder holds its locks
  // The one database it attaches: a file, resolved (linked in its root and attached by kDatabaseAlias),
  // or a server's "host:path".
  std::string database;
  bool file = true;
  // A file is attached only where its header carries the read-only mark, and written only as a copy
  // of the helper's own, unless its locks are shared (the engines that write it see each other).
  bool writable = false;
};
inline constexpr int kBase = 4;
// The names databases.conf gives the database and a copy the helper made of it, which its root
// links to under the same names: the engine never sees their paths.
inline constexpr const char* kDatabaseAlias = "database";
inline constexpr const char* kCopyAlias = "copy";

// Whom the helper serves: the user and group it was started with, which the kernel attaches to
// every record it receives (SO_PASSCRED).
struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
};

// Busy: a copy of the database is being changed by another process; asked again, it may not be.
enum class Outcome : std::uint8_t { Done = 0, DbError, OutOfMemory, Failed, Busy };

// The build both ends were made by.
std::string_view BuildId();

// Larger frames are refused by the reader: nothing the two ends say comes near it.
inline constexpr std::uint32_t kMaxFrame = std::uint32_t{1} << 30;

class Writer {
 public:
  Writer& U8(std::uint8_t v);
  Writer& U16(std::uint16_t v);
  Writer& U32(std::uint32_t v);
  Writer& U64(std::uint64_t v);
  Writer& I64(std::int64_t v);
  Writer& F64(double v);
  Writer& Text(std::string_view v);
  Writer& Val(const Value& v);
  Writer& Params(const db::Params& params);
  Writer& Login(const ConnectParams& params);
  // Which file the walk judged (its path stays the Setup's): where none, the file the helper opens.
  Writer& File(const JudgedDatabase& judged);
  Writer& Of(const Setup& setup);
  Writer& Result(const ResultData& data);
  // The frame: its length and `id` first.
  const std::string& Frame(std::uint64_t id);

 private:
  std::string bytes_ = std::string(12, '\0');
};

// Reads a frame's body; a body cut short throws DbError.
class Reader {
 public:
  explicit Reader(std::string_view body) : rest_(body) {}
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::uint64_t U64();
  std::int64_t I64();
  double F64();
  std::string Text();
  std::string Rest() { return std::string(Take(rest_.size())); }
  Value Val();
  db::Params Params();
  ConnectParams Login();
  JudgedDatabase File();
  void Of(Setup& setup);
  void Result(ResultData& data);

 private:
  std::string_view Take(std::size_t n);
  std::size_t Count(std::size_t least);
  std::string_view rest_;
};

enum class Record : char { Part = 'p', Last = 'l', End = 'e' };
inline constexpr std::size_t kRecord = 64 << 10;

// How the engine's process ended, as the helper's first process reports it.
struct EngineEnd {
  enum How : std::uint8_t { Exited, Signalled, NotStarted } how = Exited;
  std::int32_t value = 0;  // the exit code, the signal, or why it could not start (an errno value)
};

// Sends the frame as records; false with errno set when the socket fails. A peer that is gone is an
// answer, not a SIGPIPE for whoever hosts this end.
bool SendFrame(int fd, std::string_view frame);
bool SendEnd(int fd, EngineEnd end);

// Puts records together into frames.
class Frames {
 public:
  enum class Took { More, Frame, End, Bad };
  // Takes one record. Frame: what follows the frame's length (the id, then the body) is in `body`.
  // End: `end` holds the report, and a frame begun is dropped. Bad: no record of this layout.
  Took Take(std::string_view record, std::string& body, EngineEnd& end);

 private:
  std::string begun_;
};

// Waits for a whole frame and puts what follows its length in `body`; false when the peer is gone
// (or has ended its writing) before it, or when a record of it was not sent by `from`.
bool ReadFrame(int fd, std::string& body, Identity from);

}  // namespace rovlak::db::wire
