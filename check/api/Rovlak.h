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
// CheckFile3's empty path mean that nothing the call wrote is left. A failed call says why on
// standard error, in one line; nothing the library meets ends the host.
//
// Threads: any thread may call. CheckFile, CheckFile2 and CheckFile3 run one at a time in the
// process: a call made while another runs waits for it, so calls from several threads give the
// protocols that the same calls made one after another give. GetVers and GetVersdat never wait.
// A thread may call after the main thread has ended (pthread_exit), and with a stack of 64 KiB. A
// thread cancelled (pthread_cancel) during a call is cancelled as the call returns: the call runs to
// its end first, as one not cancelled would, and its protocols stand.
//
// The database engine: it never runs in the host. The first check starts it in a process of the
// library's own, the program RovlakDb from the library's folder (started by its full path, resolved
// when the library was loaded, never from the current folder or PATH; in folder "/", in a process
// group of its own, with no handler or mask of the host's signals and no descriptor of the host's:
// its standard input, output and error are /dev/null), which the host's later checks use too and
// which ends once the host has ended, however it ended, whatever children of the host's live. It is
// started as posix_spawn starts a program (nothing of the host's memory is copied, so a large host's
// pages cost it nothing later; the host's calling thread waits meanwhile), and it starts where a
// container's profile or a kernel from 5.4 on lacks or refuses close_range or a pidfd
// (CLONE_PIDFD). The host's environment, signal dispositions, exit handlers and locale stay as the
// host set them, and no library of the engine's is mapped into the host.
//
// Once the call that started it has returned, nothing of the library's lives in the host's memory,
// descriptor table or folder: a short-lived process of the library's starts RovlakDb and ends as
// soon as RovlakDb runs, and the call reaps it before it returns. RovlakDb is then no child of the
// host's: the host gets no SIGCHLD for it, and no wait of the host's (wait, waitpid(-1, …),
// waitid(P_ALL, …), with __WALL too) returns it or waits for it; the short-lived process has no exit
// signal, and a wait for clone children (__WALL, __WCLONE) while a check starts RovlakDb may reap it,
// which changes nothing of the start. The one exception is a host that is
// a child subreaper (PR_SET_CHILD_SUBREAPER) or the init of its pid namespace: RovlakDb's first
// process is reparented to it, its child, as any orphan; it ends with the host's socket, and the
// host's wait returns it then. RovlakDb is two processes, both named RovlakDb in ps: its first one
// keeps the engine's process, its child, and tells the library how it ended. The library signals no
// process and waits for none: it holds RovlakDb's socket alone, ends an engine by closing it or by
// shutting it for writing (the engine then detaches, removes its own lock folder and ends, and is
// killed if it has not within five seconds), and a host that ends closes it.
//
// The library's socket is close-on-exec; the library marks none of the host's descriptors. It knows
// it by device and inode: a host that closes it (closefrom) and opens descriptors of its own on its
// number loses nothing: the next check leaves that number to the host and starts another process. A
// host's fork child, whenever it is forked (also while another thread starts that process), keeps
// every descriptor of its own and none of the library's. A check whose engine does not answer within
// 30 seconds (a lock table held by a process that does not go on, stopped or killed) or whose engine
// died fails: the library ends that process and the next check starts another. An engine that ended
// between two checks is started again by the next, which says in CheckErr.log how it ended (its
// signal or exit code, where RovlakDb's first process could tell); one that ended before its first
// answer fails the check that started it, saying its signal, or that it ended before its first answer
// where its first process could not tell. The library and that
// process check that they belong to the same build: a call that meets another build's fails and says
// so. An engine lost in the middle of a check's look-ups is said once in its protocol (one level-40
// finding naming where the look-ups stopped) and once in CheckErr.log; the checks that need no
// look-up go on.
//
// The report: its folder is opened once, by the path the host gives (links on that path followed),
// and so is the protocols' folder the call names; the report and every other file of that folder
// the call reads (its package, the packs it names, by their names) are opened beneath that opened
// folder, through no link that leads out of it (by one rule on every kernel and under every
// filter: docs/limits.md), and read only through their own descriptor, and every protocol the call
// writes, with its hidden name and its naming, goes through those two descriptors; no name is looked
// up by its path again. A name that is a link out of the folder, or no regular file, gets a
// level-40 finding and is never opened; a file swapped or changed while it is checked gets the
// level-40 finding "Файл изменился во время проверки…". So a user who may write the report's folder
// never has a check of another user's read a file elsewhere, and a check writes nowhere but the
// folder it read and the protocols' folder, also where the folder itself is swapped meanwhile.
//
// libxml2 and libxslt: a host's own settings of them stay as the host set them, the external entity
// loader, the catalogs and libxslt's error handler, after every call and whatever the host's other
// threads set during one: the library sets none of them. What the library itself reads (reports,
// its schemas and their includes, its stylesheet) never uses the loader or the catalogs: no network,
// no catalog. Only what a schema imports or redefines (docs/limits.md) is loaded by libxml2 through
// the process's loader: the library's own copy of each such file, made whole in memory, named by a
// location of the library's. Its allocator hooks, set once, pass what is not its own on to the host's.
//
// FIREBIRD_LOCK and FIREBIRD: the engine keeps its lock files in a folder of its own, made fresh and
// removed when it ends, unless FIREBIRD_LOCK names a folder to share with the host's other engines.
// FIREBIRD chooses nothing: the engine's code and configuration are the installation's, and the
// engine reads only configuration the library wrote, in a root folder of its own beside its locks
// (made beneath the user's runtime folder, /tmp or /var/tmp) that links to the installation's code
// and message files; it never sees the installation's path. Of the installation's firebird.conf the
// library takes only ServerMode, DefaultDbCachePages, LockMemSize, LockHashSlots, DeadlockTimeout and
// TempCacheLimit, each value checked, and refuses any other line (an include, a macro) in one line
// naming the file and the line. Whom that process trusts is whom running the library already trusts:
// root, the user, and whoever may replace the library's file or folder (by mode or by ACL). Before it
// starts the process, the library walks from "/", folder by folder, every path that decides what code
// the process runs (the program, the installation's firebird.conf, its code and message files, the
// system's Firebird folders) and every folder the engine writes in (the one FIREBIRD_LOCK names, the
// user's runtime folder, /tmp, /var/tmp; no link on their path, and what a default ACL lets others
// write counts): none may be writable by anyone beyond that circle (a sticky folder such as /tmp only
// holds them), and what it cannot read is refused; an owner that a user namespace cannot map is
// trusted only on the installation's side. It decides once and hands the process what it decided:
// its configuration, the folder it makes its own folder beneath (as the descriptor the walk opened)
// and the one database it attaches, with the access decided then; the process decides nothing again.
// Each check walks the files that decide its verdict the same way, each before it reads it: Check.ini
// and schema/ itself as it starts, the schema of each report and what it includes,
// ProtocolTemplate/Rovlak.xsl before an HTML page and the database (a plain name in db/ with the
// folder, any other as the engine will resolve it) before the engine opens it; what a check does not
// read (another type's schema) decides nothing of it. Of a file or folder the kernel shows unchanged
// since an earlier check of the process (its change time, owner and mode), the ACL is not read again:
// a change of owner, mode, ACL, link or contents is walked again by the next check. Otherwise the
// check fails with one line: what is wrong, what to do first, then the rule. An engine with a lock
// folder of its own attaches only databases marked read-only.
//
// The process serves the identity the host had when it started it, alone: a request of another user
// or group on its socket (as the kernel tells it) ends it, and a host that has changed its identity
// since (dropped root) gets, at its next check, a process of its new one. It runs only the statements
// of the library's build, never SQL text, and changes the read-only mark of no file but the copy of
// the database it makes for a calendar import. A host that uses several databases gets a process for
// each; one that holds nothing ends when another database is needed.
//
// fork: a child forked while no call ran checks as its parent does, with an engine of its own that
// its first check starts; it keeps every descriptor of its own, and the library closes its parent's
// socket in it (pthread_atfork): the parent's engine is its parent's and ends with the parent. In a child
// forked while a call ran (on another thread of the parent), CheckFile, CheckFile2 and CheckFile3
// return at once as failed (1, empty results) and say why on standard error: that call's state is in
// the child in whatever state the fork found it. Such a child checks by starting a program anew
// (exec).
//
// Loading: once loaded, the library stays in the process until it ends; dlclose does not unload it,
// and a later dlopen gets the same library. It looks for no library in its own folder: every library
// it needs comes from the system's. It has no thread-local variable (its per-thread state is in keys
// of the C library's): it loads where the static TLS block's room is used up, and costs the loader
// no allocation per thread.
//
// Symbols: the five functions below, of version ROVLAK_1.0. Its own version ROVLAK_PRIVATE holds
// what the program Check and its window take of it, each by name; no host is to bind them, and a
// caller of them changes nothing of another's calls (a failed call still says why on standard error).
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
