// Whom the database engine's process trusts: whom running the program already trusts. That is root,
// this user, and whoever may replace the library's own file or folder (their owners, and a group or
// a user that may write them, by mode or by ACL). The library decides, before it starts the engine's
// process, that nobody beyond them may change what that process runs or the folders it writes in,
// and before each check, that nobody beyond them may change the files that decide its verdict.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/db/db.h"
#include "platform/ini/ini.h"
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

// The files of the application folder that decide a verdict (Check.ini, the schemas of schema/ and the
// files they name, ProtocolTemplate/Rovlak.xsl, the database), judged by the rule above as one check
// call comes to read them, each with the folders on its way from "/", and read through the descriptor
// that judging opened: the door by which every reader of a call reaches them. The folder is walked
// once, by descriptor, as the circle is drawn; each folder below it once a call, beneath the
// descriptor of the folder above; each file as the walk's last step, opened (O_RDONLY | O_NOFOLLOW |
// O_NONBLOCK) beneath the descriptor of its folder. A link is walked from "/" where it leads. Nothing
// judged is opened again by its path, and /proc is never asked. A file or folder that has not changed
// since an earlier walk costs a look at its status: what was read of it stands while the kernel shows
// it as it was (known_files.h). The first refusal of a call is the call's: every later question of
// the call gets it.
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
  // or from "/" where it lies elsewhere): empty when it may be read, or is missing.
  std::string FileRefusal(const std::string& path);
  // The same walk: the file's status as the walk saw it in `now`; false where it is missing or refused
  // (Refusal says which).
  bool Look(const std::string& path, struct stat& now);
  // The regular file `path` judged and opened for reading as the walk's last step: its descriptor,
  // which every reader reads (the caller closes it), or -1 with errno set: ENOENT where it is missing,
  // EACCES with Refusal() set where the walk refuses it, another reason where it cannot be read
  // (os::kNotRegularFile for anything but a regular file, never opened; EISDIR for a folder).
  int Open(const std::string& path);
  // Check.ini read once through that descriptor (ini::IniFile::ReadOnce): the call's settings. A file
  // that is missing or cannot be read reads as an empty one.
  ini::IniFile Settings();
  // The reference database `database` (as db::ResolveDatabasePath gives Check.ini's [DB] PATH), judged
  // before the engine opens it: a plain name in db/ with the folder's files, any other file (db/..
  // too) from "/" by the rule of a path the settings name, where the engine's open would resolve it; a
  // server's "host:path" is the server's. Empty where it may be opened, `decided` (where given) then
  // saying what the walk reached; else the refusal in one line.
  std::string DatabaseRefusal(const std::string& database, JudgedDatabase* decided = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The file `path` that decides a verdict (a schema, a file a schema names, the stylesheet) of the
// application folder `appFolder`, outside a call: walked from "/" by the rule above and opened as the
// walk's last step, a link on the way followed where the walk trusts where it leads. Its descriptor;
// -1 with errno set where it is missing (ENOENT) or no regular file, or, with `refusal` naming what
// was refused and why, where the walk does not trust it.
int OpenVerdictFile(const std::string& appFolder, const std::string& path, std::string& refusal);

}  // namespace rovlak::db
