#include "platform/db/wire.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rovlak::db::wire {

namespace {

enum class Kind : std::uint8_t { Null = 0, Text, Integer, Float, Date };

}  // namespace

Writer& Writer::U8(std::uint8_t v) {
  bytes_ += static_cast<char>(v);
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
  return U8(static_cast<std::uint8_t>(Kind::Date)).F64(v.AsDateTime().value);
}

Writer& Writer::Params(const db::Params& params) {
  U32(static_cast<std::uint32_t>(params.size()));
  for (const Param& p : params) Text(p.name).Val(p.value);
  return *this;
}

Writer& Writer::Connect(const ConnectParams& params) {
  return Text(params.database).Text(params.user).Text(params.password);
}

Writer& Writer::Result(const ResultData& data) {
  U32(static_cast<std::uint32_t>(data.columns.size()));
  for (const std::string& c : data.columns) Text(c);
  I64(static_cast<std::int64_t>(data.rowCount));
  for (const Value& v : data.cells) Val(v);
  return *this;
}

const std::string& Writer::Frame(std::uint64_t id) {
  const std::uint32_t length = static_cast<std::uint32_t>(bytes_.size() - 4);
  std::memcpy(bytes_.data(), &length, sizeof length);
  std::memcpy(bytes_.data() + 4, &id, sizeof id);
  return bytes_;
}

std::string_view Reader::Take(std::size_t n) {
  if (rest_.size() < n) throw DbError("Ответ процесса СУБД оборван");
  const std::string_view taken = rest_.substr(0, n);
  rest_.remove_prefix(n);
  return taken;
}

std::uint8_t Reader::U8() { return static_cast<std::uint8_t>(Take(1)[0]); }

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
  throw DbError("Ответ процесса СУБД непонятен");
}

db::Params Reader::Params() {
  db::Params params(U32());
  for (Param& p : params) {
    p.name = Text();
    p.value = Val();
  }
  return params;
}

ConnectParams Reader::Connect() {
  ConnectParams params;
  params.database = Text();
  params.user = Text();
  params.password = Text();
  return params;
}

void Reader::Result(ResultData& data) {
  data.columns.resize(U32());
  for (std::string& c : data.columns) c = Text();
  data.rowCount = static_cast<std::size_t>(I64());
  const std::size_t cells = data.rowCount * data.columns.size();
  // Every cell takes a byte at least: a count beyond what came is a frame cut short.
  if (cells > rest_.size()) throw DbError("Ответ процесса СУБД оборван");
  data.cells.reserve(cells);
  for (std::size_t i = 0; i < cells; ++i) data.cells.push_back(Val());
}

std::uint32_t FrameLength(const char* head) {
  std::uint32_t length;
  std::memcpy(&length, head, sizeof length);
  return length;
}

bool ReadFrame(int fd, std::string& body) {
  auto readAll = [fd](char* to, std::size_t n) {
    while (n > 0) {
      const ssize_t got = ::read(fd, to, n);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      to += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  };
  char head[4];
  if (!readAll(head, sizeof head)) return false;
  const std::uint32_t length = FrameLength(head);
  if (length > kMaxFrame) return false;
  body.resize(length);
  return readAll(body.data(), length);
}

}  // namespace rovlak::db::wire
