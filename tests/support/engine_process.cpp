/*
 * Returns the engine's process found for this process as a list of one, or empty.
 */
#include "tests/support/engine_process.h"

#include <unistd.h>

#include "tests/support/helper_of.h"

namespace rovlak::test {

std::vector<pid_t> EngineProcesses() {
  pid_t keeper = 0, engine = 0;
  RovlakHelperOf(::getpid(), &keeper, &engine);
  if (engine == 0) return {};
  return {engine};
}

}  // namespace rovlak::test
