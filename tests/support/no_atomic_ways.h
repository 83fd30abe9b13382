// Folders without the atomic ways of naming a file, as on a FAT stick mounted through FUSE: the
// interposer tests/support/no_atomic_ways.c, preloaded into a child process.
#pragma once
#include <string>
#include <vector>

namespace rovlak::test {

// True in a process the interposer is preloaded into.
bool WithoutAtomicWays();
// How many calls it has refused so far.
int RefusedWays();
// Under ROVLAK_SYNC_WATCH: how many files were named in the folder, and how many of those (or of
// the files copied into a name there) had bytes not yet flushed.
int Namings();
int Unflushed();
// Under ROVLAK_SYNC_WATCH: how many files were made there under a name that is not hidden.
int EmptyNames();

// The environment of this process for a child in which `folder` has no unnamed files, no links and
// no move that replaces nothing; with noRename no plain move into it either. An empty folder leaves
// it to the child to set ROVLAK_NO_ATOMIC_WAYS.
std::vector<std::string> EnvironmentWithoutAtomicWays(const std::string& folder, bool noRename);

// Runs the current test again in a child process with the interposer preloaded and returns its
// exit code (0: passed). The test tells the two runs apart by WithoutAtomicWays.
int RunThisTestWithoutAtomicWays(bool noRename = false);

}  // namespace rovlak::test
