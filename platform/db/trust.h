// Whom the database engine's process trusts: whom running the program already trusts. That is root,
// this user, and whoever may replace the library's own file or folder (their owners, and a group or
// a user that may write them, by mode or by ACL). The library decides, before it starts the engine's
// process, that nobody beyond them may change what that process runs or the folders it writes in,
// and before each check, that nobody beyond them may change the files that decide its verdict.
#pragma once

#include <memory>
#include <string>

#include "platform/db/db.h"
#include "platform/db/wire.h"

namespace rovlak::db {

// The engine's process was not started: what the user has to mend first, the whole message.
class Refused : public DbError {
 public:
  using DbError::DbError;
};

// Written into a folder that an engine's process made for itself: a FIREBIRD_LOCK that names one
// (a variable copied from somewhere) is never shared, and the process takes a folder of its own.
inline constexpr const char* kOwnLockMark = ".rovlak-own";

// What the engine's process `program` is to be started with, as the library decided it: its
// configuration (written here, from the settings of the installation's firebird.conf it knows, each
// value checked), the links of its root folder to the installation's code and message files, the
// folder its own folder is made in (opened by the walk that judged it) and a lock folder to share.
// The database is the caller's to add. Closes the folder's descriptor.
struct EngineStart {
  wire::Setup setup;
  int base = -1;
  EngineStart() = default;
  EngineStart(const EngineStart&) = delete;
  EngineStart& operator=(const EngineStart&) = delete;
  ~EngineStart();
};

// Why the engine's process `program` may not be started: in one line, the path and what is wrong
// with it, what to do, then the rule. Empty when it may, with `decided` filled. Every path is walked
// from "/" one component at a time: the program; the installation's firebird.conf and the folders
// and files of code and messages the engine's root links to; the system's Firebird folders the
// engine loads code from; and the folders the engine writes in, reached through no link (the one
// FIREBIRD_LOCK names, the user's runtime folder, /tmp, /var/tmp, /dev/shm, root's /run), whose
// default ACL's writers count. Each must be writable by nobody beyond the circle above (a sticky
// folder such as /tmp may hold them); what cannot be read is refused, and so is a line of
// firebird.conf other than the few settings the library takes from it. An owner that a user namespace cannot map is trusted only on
// the installation's side: the program's and the library's folders and the folders above them, what
// the installation holds, the system's Firebird folders, and the system's temporary folders.
std::string InstallRefusal(const std::string& program, EngineStart& decided);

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
