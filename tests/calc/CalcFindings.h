// The findings a calculation checker filed, as the checker fixtures read them back.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/Context.h"

namespace rovlak::test {

// A finding of the calculation groups "РСВР1" to "РСВР5" or of "STRUC", in that order of groups.
struct CalcFinding {
  std::string group;
  int line, column;
  std::string caption, level, text;
};

inline std::vector<CalcFinding> CalcFindings(const CheckContext& ctx) {
  std::vector<CalcFinding> out;
  for (const char* group : {"РСВР1", "РСВР2", "РСВР3", "РСВР4", "РСВР5", "STRUC"}) {
    const MultiArrayPtr g = ctx.ResultRegistry->Lookup(group);
    const MultiArrayPtr count = g ? g->Lookup("CNT") : nullptr;
    for (int n = 1; count && n <= count->AsInteger(); ++n) {
      const MultiArrayPtr r = g->Items(n);
      out.push_back({group, r->Items("STR")->AsInteger(), r->Items("GRF")->AsInteger(), r->Items("CAPTION")->AsString(),
                     r->Items("TYP")->AsString(), r->Items("TXT")->AsString()});
    }
  }
  return out;
}

inline std::ostream& operator<<(std::ostream& os, const CalcFinding& f) {
  return os << f.group << " " << f.line << ":" << f.column << " [" << f.caption << "/" << f.level << "] " << f.text;
}

}  // namespace rovlak::test
