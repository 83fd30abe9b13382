/*
 * Reads one query result's values in the type the caller asks for, and finds them by row and
 * column. A value keeps the type it was stored with; each accessor tries that type first and
 * converts otherwise. Rows and the Row handed out by it share one ResultData, whose cells lie row
 * after row in a single flat list.
 */
#include <cmath>

#include "platform/db/db.h"
#include "platform/db/result.h"
#include "platform/format/format.h"

namespace rovlak::db {
namespace {

// Turns a failed conversion into DbError with the same message, so callers of the accessors need
// to catch only one type.
template <class F>
auto Convert(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const fmt::ConvertError& e) {
    throw DbError(e.what());
  }
}

// Folds only a to z, without the locale: bytes outside ASCII must match exactly.
bool SameNameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string Value::AsString() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return fmt::IntToStr(*i);
  if (auto* d = std::get_if<double>(&v_)) return fmt::FloatToStr(*d);
  if (auto* t = std::get_if<DateTime>(&v_)) return fmt::DateTimeToStr(t->value);
  // A null falls through to here and reads as an empty string; the numeric accessors give 0 for
  // it.
  return {};
}

std::int64_t Value::AsInteger() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  if (auto* s = std::get_if<std::string>(&v_)) return Convert([&] { return fmt::StrToInt64(*s); });
  if (auto* d = std::get_if<double>(&v_)) return Convert([&] { return fmt::RoundHalfEven(*d); });
  // The time of day is cut off before rounding: 45000.75 gives 45000, where rounding alone would
  // give the next day.
  if (auto* t = std::get_if<DateTime>(&v_)) return Convert([&] { return fmt::RoundHalfEven(std::trunc(t->value)); });
  return 0;
}

double Value::AsFloat() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v_)) {
    return Convert([&] { return static_cast<double>(fmt::StrToFloat(*s)); });
  }
  if (auto* t = std::get_if<DateTime>(&v_)) return t->value;
  return 0;
}

DateTime Value::AsDateTime() const {
  if (auto* t = std::get_if<DateTime>(&v_)) return *t;
  if (auto* s = std::get_if<std::string>(&v_)) return {Convert([&] { return fmt::StrToDate(*s); })};
  if (auto* d = std::get_if<double>(&v_)) return {*d};
  if (auto* i = std::get_if<std::int64_t>(&v_)) return {static_cast<double>(*i)};
  return {};
}

// Where two columns share a name, the first one wins.
std::size_t ResultData::ColumnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (SameNameAscii(columns[i], name)) return i;
  }
  throw DbError("Field '" + std::string(name) + "' not found");
}

const Value& Row::operator[](std::string_view column) const {
  // With 3 columns, row 2 and column 1 give cell 2 * 3 + 1 = 7. The row number was checked when
  // Rows made this Row.
  return data_->cells[index_ * data_->columns.size() + data_->ColumnIndex(column)];
}

const Value& Row::At(std::size_t index) const {
  if (index >= data_->columns.size()) throw DbError("Column index out of range");
  return data_->cells[index_ * data_->columns.size() + index];
}

std::size_t Row::Size() const { return data_->columns.size(); }

// Starts with an empty result rather than a null pointer, since Size and Columns dereference it
// unchecked.
Rows::Rows() : data_(std::make_shared<ResultData>()) {}

std::size_t Rows::Size() const { return data_->rowCount; }

Row Rows::operator[](std::size_t index) const {
  if (index >= data_->rowCount) throw DbError("Row index out of range");
  return Row(data_, index);
}

const std::vector<std::string>& Rows::Columns() const { return data_->columns; }

}  // namespace rovlak::db
