// The five functions exported by libRovlak.so. Strings go in as zero-terminated UTF-16 and come
// back as Bstr values (platform/bstr.h) that the caller frees with BstrFree.
#pragma once
#include <cstdint>
#include "platform/bstr.h"

#if defined(ROVLAK_BUILDING_LIBRARY)
#define ROVLAK_API __attribute__((visibility("default")))
#else
#define ROVLAK_API
#endif

// A call that writes protocol files leaves all of them or, when it fails, none: CheckFile's 1 and
// CheckFile3's empty path mean that nothing the call wrote is left.
//
// Threads: any thread may call. CheckFile, CheckFile2 and CheckFile3 run one at a time in the
// process: a call made while another runs waits for it to return, so calls from several threads
// give the protocols that the same calls made one after another give. GetVers and GetVersdat never
// wait.
//
// fork: a child forked while no call ran checks as its parent does. In a child forked while a call
// ran (on another thread of the parent), CheckFile, CheckFile2 and CheckFile3 return at once as
// failed (1, empty results) and say why on standard error: that call's locks and database engine
// are in the child in whatever state the fork found them. Such a child checks by starting a program
// anew (exec).
//
// Loading: once loaded, the library stays in the process until it ends; dlclose does not unload it
// (the database client it starts calls into it at exit), and a later dlopen gets the same library.
// It looks for no library in its own folder: every library it needs comes from the system's.
//
// What a host keeps: its locale (the library never sets one) and its SIGINT and SIGTERM
// dispositions. The database engine installs handlers for both when the library first attaches the
// reference database (during the first check); the library tells the engine never to act on them
// and puts back the disposition the host had before that attach wherever the engine's handler still
// stands. A handler the host installs before its first check, or at any time after the engine's,
// stays; one installed in the first moments of the first check, before the engine installs its
// own, is replaced by the host's earlier disposition. A host that sets its handlers before its
// first check, or after the first check returned, is always served.
//
// The library sets two environment variables before its first attach: FIREBIRD (the database
// client's configuration in the library's folder), unless it is set, and, unless the host names a
// lock folder to share in FIREBIRD_LOCK, FIREBIRD_LOCK (a lock folder of this process's own, made
// fresh and removed at exit; the reference database is then opened only while it is marked
// read-only). A program the host starts inherits it and takes a folder of its own. Where the host
// names a folder, a call into the database engine that waits 30 seconds for it (a process killed
// while it held the engine's lock table there) ends the process with exit code 2 and a message on
// standard error: an attach, a check on an attachment kept from an earlier check, and the engine's
// shutdown at the host's exit.
extern "C" {
// 0 when the cycle ran to its end, 1 when an exception ended it.
ROVLAK_API std::int32_t CheckFile(const char16_t* FileName, const char16_t* Folder, const char16_t* Mode,
                                  std::int32_t CutFlag);
ROVLAK_API void CheckFile2(Bstr* Result, const char16_t* FileName, const char16_t* Mode, std::int32_t SummaryOnly);
ROVLAK_API void GetVers(Bstr* Version);
ROVLAK_API void GetVersdat(Bstr* VersionDate);
ROVLAK_API void CheckFile3(Bstr* Result, const char16_t* FileName, const char16_t* Folder, const char16_t* Mode,
                           std::int32_t CutFlag);
}
