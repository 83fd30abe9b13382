// Whom the database engine's process trusts: whom running the program already trusts. That is root,
// this user, and whoever may replace the library's own file or folder (their owners, and a group or
// a user that may write them, by mode or by ACL). The library decides, before it starts the engine's
// process, that nobody beyond them may change what that process runs or where it keeps its locks, and
// before each check, that nobody beyond them may change the files that decide its verdict.
#pragma once

#include <memory>
#include <string>

#include "platform/db/db.h"

namespace rovlak::db {

// The engine's process was not started: what the user has to mend first, the whole message.
class Refused : public DbError {
 public:
  using DbError::DbError;
};

// Written into a lock folder that a process made for itself: a program it starts finds the folder in
// FIREBIRD_LOCK, which no user chose, and takes one of its own.
inline constexpr const char* kOwnLockMark = ".rovlak-own";

// The folders the engine's process is to use, as the library decided them. They reach the process in
// its environment (FIREBIRD, FIREBIRD_LOCK), which the process takes as it is.
struct EngineFolders {
  std::string configuration;  // empty: the engine takes the system's own
  std::string locks;          // a lock folder to share; empty: the process makes one of its own
};

// Why the engine's process `program` may not be started: in one line, the path and what is wrong
// with it, what to do, then the rule. Empty when it may, with `decided` filled. Every path is walked
// from "/" one component at a time: the program; the engine's configuration files, every file they
// include and every path their values name (modules, plug-ins, the root folder, the folders UDFs come
// from); every folder the engine loads code from (the configuration folder's and the system's), with
// what they hold; and the folders FIREBIRD and FIREBIRD_LOCK name. Each must be writable by nobody
// beyond the circle above (a sticky folder such as /tmp may hold them); what cannot be read or parsed
// is refused. A folder the environment names is reached through no link. An owner that a user
// namespace cannot map is never this user or root: it is taken for the system's or the
// installation's in their own folders, and, where the namespace does not map root, in the folders
// only the system could have made (see InstallRefusal's walk).
std::string InstallRefusal(const std::string& program, EngineFolders& decided);

// The files of the application folder that decide a verdict (Check.ini, the schemas of schema/,
// ProtocolTemplate/Rovlak.xsl, the database of db/), judged by the rule above as one check call comes
// to read them, each with the folders on its way from "/". A file or folder that has not changed since
// an earlier walk costs a look at its status: what was read of it stands while the kernel shows it as
// it was (known_files.h).
class VerdictFiles {
 public:
  // Walks the folder `appFolder` from "/", its Check.ini and schema/ itself.
  explicit VerdictFiles(const std::string& appFolder);
  ~VerdictFiles();
  VerdictFiles(const VerdictFiles&) = delete;
  VerdictFiles& operator=(const VerdictFiles&) = delete;

  // Why what was walked so far may not be trusted, in one line as above; empty when it may.
  const std::string& Refusal() const;
  // The same once the file `path`, which the call is about to read, is walked too (below the folder,
  // or from "/" where it lies elsewhere): empty when it may be read.
  std::string FileRefusal(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// The same for the database file `database` that Check.ini names outside db/ (a server's "host:path"
// is none); empty when it may be trusted.
std::string DatabaseRefusal(const std::string& appFolder, const std::string& database);

// Opens for reading the file `path` that decides a verdict (a schema, a file a schema names, the
// stylesheet) of the application folder `appFolder`, reached from "/" as VerdictFiles walks it: a
// link on the way is followed where the walk trusts where it leads. Its descriptor; -1 with errno set
// where it is missing (ENOENT) or no regular file, or, with `refusal` naming what was refused and
// why, where the walk does not trust it.
int OpenVerdictFile(const std::string& appFolder, const std::string& path, std::string& refusal);

}  // namespace rovlak::db
