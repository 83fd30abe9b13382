/*
 * Turns requests, values and results into bytes and back, and carries the finished frames over a
 * record socket. Each Writer method has a Reader method of the same name that must take the same
 * fields in the same order, as nothing but a value's kind is tagged. Numbers are copied in the
 * machine's own byte order. On the way out SendFrame cuts a frame into records; on the way in
 * ReadFrame checks each record's sender and lets Frames join the pieces.
 */
#include "platform/db/wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rovlak::db::wire {

namespace {

// The byte put before each value, which tells Reader::Val what follows it; a change here must
// reach both Val methods.
enum class Kind : std::uint8_t { Null = 0, Text, Integer, Float, Date };

}  // namespace

Writer& Writer::U8(std::uint8_t v) {
  bytes_ += static_cast<char>(v);
  return *this;
}

Writer& Writer::U16(std::uint16_t v) {
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  bytes_.append(b, sizeof v);
  return *this;
}

Writer& Writer::U32(std::uint32_t v) {
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  bytes_.append(b, sizeof v);
  return *this;
}

Writer& Writer::U64(std::uint64_t v) {
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  bytes_.append(b, sizeof v);
  return *this;
}

Writer& Writer::I64(std::int64_t v) {
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  bytes_.append(b, sizeof v);
  return *this;
}

Writer& Writer::F64(double v) {
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  bytes_.append(b, sizeof v);
  return *this;
}

Writer& Writer::Text(std::string_view v) {
  // The bound also keeps the size within the 32 bits of the length written next.
  if (v.size() >= kMaxFrame) throw DbError("Слишком длинный текст для СУБД");
  U32(static_cast<std::uint32_t>(v.size()));
  bytes_.append(v);
  return *this;
}

Writer& Writer::Val(const Value& v) {
  if (v.IsNull()) return U8(static_cast<std::uint8_t>(Kind::Null));
  if (v.IsText()) return U8(static_cast<std::uint8_t>(Kind::Text)).Text(v.AsString());
  if (v.IsInteger()) return U8(static_cast<std::uint8_t>(Kind::Integer)).I64(v.AsInteger());
  if (v.IsFloat()) return U8(static_cast<std::uint8_t>(Kind::Float)).F64(v.AsFloat());
  // Whatever is not null, text, integer or float is sent as a date, its value as a double.
  return U8(static_cast<std::uint8_t>(Kind::Date)).F64(v.AsDateTime().value);
}

Writer& Writer::Params(const db::Params& params) {
  U32(static_cast<std::uint32_t>(params.size()));
  for (const Param& p : params) Text(p.name).Val(p.value);
  return *this;
}

Writer& Writer::Login(const ConnectParams& params) { return Text(params.user).Text(params.password); }

Writer& Writer::File(const JudgedDatabase& judged) {
  return U8(judged.found ? 1 : 0).U64(judged.device).U64(judged.inode);
}

Writer& Writer::Of(const Setup& setup) {
  Text(setup.firebirdConf).Text(setup.pluginsConf).Text(setup.databasesConf);
  // Links go before copies, each list led by its own count; Reader::Of relies on that order.
  for (const auto* list : {&setup.links, &setup.copies}) {
    U32(static_cast<std::uint32_t>(list->size()));
    for (const auto& [name, target] : *list) Text(name).Text(target);
  }
  return Text(setup.base).Text(setup.locks).Text(setup.database).U8(setup.file ? 1 : 0).U8(setup.writable ? 1 : 0);
}

Writer& Writer::Result(const ResultData& data) {
  U32(static_cast<std::uint32_t>(data.columns.size()));
  for (const std::string& c : data.columns) Text(c);
  // The number of cells is not sent: the reader works it out as rows times columns, so the cells
  // must be exactly that many.
  I64(static_cast<std::int64_t>(data.rowCount));
  for (const Value& v : data.cells) Val(v);
  return *this;
}

const std::string& Writer::Frame(std::uint64_t id) {
  // The first 12 bytes were reserved when the Writer was made: 4 for the length, 8 for the id. The
  // length leaves out only itself, so a body of 5 bytes gives 17 - 4 = 13. The returned reference
  // lives as long as the Writer.
  const std::uint32_t length = static_cast<std::uint32_t>(bytes_.size() - 4);
  std::memcpy(bytes_.data(), &length, sizeof length);
  std::memcpy(bytes_.data() + 4, &id, sizeof id);
  return bytes_;
}

// Every read passes through here, so this one check covers them all. The view points into the
// caller's body, which must outlive the Reader.
std::string_view Reader::Take(std::size_t n) {
  if (rest_.size() < n) throw DbError("Ответ процесса СУБД оборван");
  const std::string_view taken = rest_.substr(0, n);
  rest_.remove_prefix(n);
  return taken;
}

std::uint8_t Reader::U8() { return static_cast<std::uint8_t>(Take(1)[0]); }

std::uint16_t Reader::U16() {
  std::uint16_t v;
  std::memcpy(&v, Take(sizeof v).data(), sizeof v);
  return v;
}

std::uint32_t Reader::U32() {
  std::uint32_t v;
  std::memcpy(&v, Take(sizeof v).data(), sizeof v);
  return v;
}

std::uint64_t Reader::U64() {
  std::uint64_t v;
  std::memcpy(&v, Take(sizeof v).data(), sizeof v);
  return v;
}

std::int64_t Reader::I64() {
  std::int64_t v;
  std::memcpy(&v, Take(sizeof v).data(), sizeof v);
  return v;
}

double Reader::F64() {
  double v;
  std::memcpy(&v, Take(sizeof v).data(), sizeof v);
  return v;
}

std::string Reader::Text() {
  const std::uint32_t n = U32();
  return std::string(Take(n));
}

Value Reader::Val() {
  switch (static_cast<Kind>(U8())) {
    case Kind::Null: return {};
    case Kind::Text: return Value(Text());
    case Kind::Integer: return Value(static_cast<long long>(I64()));
    case Kind::Float: return Value(F64());
    case Kind::Date: return Value(DateTime{F64()});
  }
  // Reached by a kind byte that names no Kind, which the cast lets through.
  throw DbError("Ответ процесса СУБД непонятен");
}

// A count of items that take `least` bytes each at least: one beyond what came is a frame cut short,
// found before anything is sized by it.
std::size_t Reader::Count(std::size_t least) {
  const std::uint32_t count = U32();
  // Dividing what is left avoids a product that could overflow. With 20 bytes left and 5 an item,
  // a count of 4 passes and 5 is refused.
  if (count > rest_.size() / least) throw DbError("Ответ процесса СУБД оборван");
  return count;
}

db::Params Reader::Params() {
  // A name's length and a value's kind.
  db::Params params(Count(5));
  for (Param& p : params) {
    p.name = Text();
    p.value = Val();
  }
  return params;
}

ConnectParams Reader::Login() {
  ConnectParams params;
  params.user = Text();
  params.password = Text();
  return params;
}

JudgedDatabase Reader::File() {
  JudgedDatabase judged;
  judged.found = U8() != 0;
  judged.device = U64();
  judged.inode = U64();
  return judged;
}

void Reader::Of(Setup& setup) {
  setup.firebirdConf = Text();
  setup.pluginsConf = Text();
  setup.databasesConf = Text();
  // Items are appended, so the caller passes a Setup whose lists are empty.
  for (auto* list : {&setup.links, &setup.copies}) {
    // Two lengths each.
    const std::size_t count = Count(8);
    for (std::size_t i = 0; i < count; ++i) {
      // Read in a statement of its own: the order in which a call's arguments are evaluated is not
      // fixed, and the name comes first in the bytes.
      std::string name = Text();
      list->emplace_back(std::move(name), Text());
    }
  }
  setup.base = Text();
  setup.locks = Text();
  setup.database = Text();
  setup.file = U8() != 0;
  setup.writable = U8() != 0;
}

void Reader::Result(ResultData& data) {
  // A name's length each.
  data.columns.resize(Count(4));
  for (std::string& c : data.columns) c = Text();
  const std::int64_t rows = I64();
  // Every cell takes a byte at least, and a row holds a cell of each column: a count beyond what came
  // is a frame cut short.
  const std::size_t columns = data.columns.size();
  // With 3 columns and 10 bytes left, at most 3 rows pass. Without columns a row would take no
  // bytes and nothing would bound the count, so only 0 is accepted, which also avoids dividing by
  // zero.
  if (rows < 0 || (columns == 0 ? rows != 0 : static_cast<std::uint64_t>(rows) > rest_.size() / columns))
    throw DbError("Ответ процесса СУБД оборван");
  data.rowCount = static_cast<std::size_t>(rows);
  // Cannot overflow: the check above keeps the product within the bytes left.
  const std::size_t cells = data.rowCount * columns;
  data.cells.reserve(cells);
  for (std::size_t i = 0; i < cells; ++i) data.cells.push_back(Val());
}

namespace {

// The kind and the payload must leave in one send, because each send makes one record. `buffer`
// needs room for the payload and one byte more.
bool SendRecord(int fd, Record kind, std::string_view payload, char* buffer) {
  buffer[0] = static_cast<char>(kind);
  std::memcpy(buffer + 1, payload.data(), payload.size());
  for (;;) {
    const ssize_t n = ::send(fd, buffer, payload.size() + 1, MSG_NOSIGNAL);
    // A record socket takes a record whole or not at all, so there is no remainder to send.
    if (n >= 0) return true;
    if (errno != EINTR) return false;
  }
}

// The caller makes sure that at least 4 bytes are there.
std::uint32_t FrameLength(std::string_view frame) {
  std::uint32_t length;
  std::memcpy(&length, frame.data(), sizeof length);
  return length;
}

}  // namespace

bool SendFrame(int fd, std::string_view frame) {
  // Sized for the largest record this frame needs, its kind byte included, and reused for each.
  const std::unique_ptr<char[]> buffer(new char[std::min(frame.size(), kRecord - 1) + 1]);
  do {
    const std::string_view part = frame.substr(0, kRecord - 1);
    frame.remove_prefix(part.size());
    // `frame` has already been shortened, so empty means that this part is the last. A frame of
    // 100000 bytes goes as a Part of 65535 and a Last of 34465; one of exactly 65535 goes as a
    // single Last.
    if (!SendRecord(fd, frame.empty() ? Record::Last : Record::Part, part, buffer.get())) return false;
  } while (!frame.empty());
  return true;
}

bool SendEnd(int fd, EngineEnd end) {
  // One byte for how and four for the value: Frames::Take accepts an end report of this size only.
  char payload[5];
  payload[0] = static_cast<char>(end.how);
  std::memcpy(payload + 1, &end.value, sizeof end.value);
  char buffer[sizeof payload + 1];
  return SendRecord(fd, Record::End, std::string_view(payload, sizeof payload), buffer);
}

Frames::Took Frames::Take(std::string_view record, std::string& body, EngineEnd& end) {
  if (record.empty()) return Took::Bad;
  const auto kind = static_cast<Record>(record[0]);
  record.remove_prefix(1);
  if (kind == Record::End) {
    begun_.clear();
    if (record.size() != 5) return Took::Bad;
    end.how = static_cast<EngineEnd::How>(record[0]);
    std::memcpy(&end.value, record.data() + 1, sizeof end.value);
    return Took::End;
  }
  if (kind != Record::Part && kind != Record::Last) return Took::Bad;
  // Checked before appending, so the collected bytes never outgrow the limit; the 4 are the length
  // field, which does not count itself.
  if (begun_.size() + record.size() > std::size_t{kMaxFrame} + 4) return Took::Bad;
  begun_.append(record);
  if (kind == Record::Part) return Took::More;
  // The size is tested first because FrameLength reads 4 bytes. A length that differs from what
  // was joined means a piece is missing or surplus.
  if (begun_.size() < 4 || FrameLength(begun_) != begun_.size() - 4) return Took::Bad;
  body.assign(begun_, 4);
  begun_.clear();
  return Took::Frame;
}

// The socket must have SO_PASSCRED on, or records arrive without credentials and the first one
// ends the read. An end report also gives false here, its contents unused.
bool ReadFrame(int fd, std::string& body, Identity from) {
  const std::unique_ptr<char[]> buffer(new char[kRecord]);
  Frames frames;
  EngineEnd end;
  for (;;) {
    iovec data{buffer.get(), kRecord};
    // Aligned because the kernel's control header is read in place. There is room for the
    // credentials alone; anything more sets MSG_CTRUNC, which is refused below.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    // Built afresh each round, since recvmsg overwrites the control length and flags.
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // With MSG_TRUNC the result is the record's real length even where the buffer was too short,
    // so an oversized record shows as more than kRecord.
    const ssize_t n = ::recvmsg(fd, &message, MSG_TRUNC | MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || static_cast<std::size_t>(n) > kRecord) return false;
    // Whoever sent it: the kernel's word, which a process cannot make another's identity's.
    const cmsghdr* c = CMSG_FIRSTHDR(&message);
    ucred sender{};
    if (c == nullptr || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS ||
        c->cmsg_len != CMSG_LEN(sizeof sender) || (message.msg_flags & MSG_CTRUNC) != 0)
      return false;
    std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
    // Checked for each record, before its bytes join the frame. The process id is not compared,
    // only user and group.
    if (sender.uid != from.uid || sender.gid != from.gid) return false;
    switch (frames.Take(std::string_view(buffer.get(), static_cast<std::size_t>(n)), body, end)) {
      case Frames::Took::More: continue;
      case Frames::Took::Frame: return true;
      default: return false;
    }
  }
}

}  // namespace rovlak::db::wire
