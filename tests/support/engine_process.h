// The database engine's processes that this test process started: the library's helper
// (RovlakDb) runs as a child of whichever thread attached first.
#pragma once

#include <sys/types.h>

#include <vector>

namespace rovlak::test {

std::vector<pid_t> EngineProcesses();

}  // namespace rovlak::test
