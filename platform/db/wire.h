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

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/db.h"
#include "platform/db/result.h"

namespace rovlak::db::wire {

// A request starts with its operation; a reply with its outcome.
enum class Op : std::uint8_t {
  Open = 1,  // the attachment is known by this request's id from now on
  Close,
  Query,
  Execute,
  Begin,
  Commit,
  Rollback,
  EndReads,
  ReadOnly,
  SetReadOnly,     // of a database file, refused where this engine keeps its locks to itself
  ChangeReadOnly,  // of a copy of the caller's own, which nobody else has open
};

enum class Outcome : std::uint8_t { Done = 0, DbError, OutOfMemory, Failed };

// The build both ends were made by.
std::string_view BuildId();

// Larger frames are refused by the reader: nothing the two ends say comes near it.
inline constexpr std::uint32_t kMaxFrame = std::uint32_t{1} << 30;

class Writer {
 public:
  Writer& U8(std::uint8_t v);
  Writer& U32(std::uint32_t v);
  Writer& U64(std::uint64_t v);
  Writer& I64(std::int64_t v);
  Writer& F64(double v);
  Writer& Text(std::string_view v);
  Writer& Val(const Value& v);
  Writer& Params(const db::Params& params);
  Writer& Connect(const ConnectParams& params);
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
  std::uint32_t U32();
  std::uint64_t U64();
  std::int64_t I64();
  double F64();
  std::string Text();
  std::string Rest() { return std::string(Take(rest_.size())); }
  Value Val();
  db::Params Params();
  ConnectParams Connect();
  void Result(ResultData& data);

 private:
  std::string_view Take(std::size_t n);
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
// (or has ended its writing) before it.
bool ReadFrame(int fd, std::string& body);

}  // namespace rovlak::db::wire
