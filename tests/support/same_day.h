// Tests whose expectation rests on the day a check runs: a date of tomorrow is in the future, one of
// today is not.
#pragma once

#include "platform/format/format.h"

namespace rovlak::test {

// What `run` returns for today's date (fmt::Date()); where midnight passed while it ran, what it
// returns run again for the new date: the outcome of a check within one day, at any hour.
template <class Run>
auto OnOneDay(Run&& run) {
  const double day = fmt::Date();
  auto outcome = run(day);
  if (const double now = fmt::Date(); now != day) return run(now);
  return outcome;
}

}  // namespace rovlak::test
