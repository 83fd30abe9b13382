// The storage behind Rows, shared by the rows handed out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"

namespace rovlak::db {

struct ResultData {
  std::vector<std::string> columns;
  std::vector<Value> cells;  // row after row, columns.size() values each
  std::size_t rowCount = 0;

  std::size_t ColumnIndex(std::string_view name) const;  // throws DbError
};

}  // namespace rovlak::db
