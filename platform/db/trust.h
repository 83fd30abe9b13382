// Whom the database engine's process trusts: whom running the program already trusts. That is root,
// this user, and whoever may replace the library's own file or folder (their owners, and a group that
// may write them). The library decides, before it starts the engine's process, that nobody beyond
// them may change what that process runs or where it keeps its locks.
#pragma once

#include <string>

namespace rovlak::db {

// Written into a lock folder that a process made for itself: a program it starts finds the folder in
// FIREBIRD_LOCK, which no user chose, and takes one of its own.
inline constexpr const char* kOwnLockMark = ".rovlak-own";

// The lock folder FIREBIRD_LOCK names for engines to share; empty where none is named or the folder
// is one some process made for itself.
std::string SharedLockFolder();

// The engine's configuration folder: the one FIREBIRD names, else `own` where it holds a
// firebird.conf; empty where the engine takes the system's own.
std::string ConfigurationFolder(const std::string& own);

// Why the engine's process `program` may not be started: in one line, the path and what is wrong
// with it, and what to do. Empty when it may. Every path is walked from "/" one component at a time;
// the program, the engine's configuration files and every folder the engine loads code from (the
// configuration folder's and the system's), with what they hold, and the folders FIREBIRD and
// FIREBIRD_LOCK name must be writable by nobody beyond the circle above (a sticky folder such as
// /tmp may hold them). A folder the environment names is reached through no link. An owner that
// a user namespace cannot map is never this user or root: it is taken for the system's or the
// installation's only in their own folders.
std::string InstallRefusal(const std::string& program);

}  // namespace rovlak::db
