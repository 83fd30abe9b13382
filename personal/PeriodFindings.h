// Findings about one insurance-record period: group "СЗВ", line 0, caption equal to the level,
// empty element text, the period title and the pack file's name.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace rovlak {

struct CheckContext;

struct PeriodFindings {
  CheckContext& ctx;
  std::string_view fileName;
  std::int32_t docNo;
  std::string title;

  void File(std::string_view level, std::int32_t column, std::string_view text) const;
  void File(std::string_view level, std::string_view text) const { File(level, docNo, text); }
};

}  // namespace rovlak
