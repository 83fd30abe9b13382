// The database engine's process that this test process's library started: no child of this
// process's, it is found by its socket.
#pragma once

#include <sys/types.h>

#include <vector>

namespace rovlak::test {

std::vector<pid_t> EngineProcesses();

}  // namespace rovlak::test
