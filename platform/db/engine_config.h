// What the engine's root folder holds, as the library writes it before it starts RovlakDb (trust.h):
// the engine reads no configuration of anyone else's, and its root names no path of the
// installation's, whatever characters that holds.
#pragma once

#include <string>

#include "platform/db/wire.h"

namespace rovlak::db {

// The folders of the installation's and of the system's whose modules the engine's root links to.
inline constexpr const char* kLinkedCode[] = {"plugins", "intl"};

// The engine's own files: nothing of its reaches a file the library did not name (no database but
// those its databases.conf names, no UDF, no external file), and no plug-in beyond its own loads.
void WriteConfiguration(wire::Setup& decided);

// The settings of the installation's firebird.conf (in the folder `folder`, which the caller walked;
// `path` names the file) that the engine's file takes on: ServerMode and the sizes of its caches and
// lock table, each value in a form the engine reads (a number may end in K, M or G) and within what a
// check runs with, written there as a plain number. Any other line (an include, a setting it does not
// take, a macro, a value that does not fit, a byte-order mark) is refused: the whole message, naming
// the file, the line and what to write instead. Empty where it is taken, also where there is no such
// file.
std::string TakeSettings(int folder, const std::string& path, wire::Setup& decided);

// The engine's root links to the modules and the messages of `folder`, walked before, in place of
// any it linked to under the same name; of the character sets' modules it holds copies, as the
// engine takes one only by its own path, never through a link.
void LinkCode(const std::string& folder, wire::Setup& decided);

// A name the engine reads as it is written: no character of its configuration's grammar, its lists
// or its server names.
bool Plain(const std::string& name);

}  // namespace rovlak::db
