// Libraries of the tests preloaded into a child process (LD_PRELOAD).
#pragma once
#include <string>

namespace rovlak::test {

// The path to give LD_PRELOAD for `library`: the loader splits that list at blanks and colons, so a
// library in a tree whose path holds one (a clone in "Проверка отчётов") is reached through a link
// in a folder of this process's own under the temporary folder, removed when the process ends.
std::string Preloadable(const std::string& library);

}  // namespace rovlak::test
