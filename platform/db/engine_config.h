// What the engine's root folder holds, as the library writes it before it starts RovlakDb (trust.h):
// the engine reads no configuration of anyone else's, and its root names no path of the
// installation's, whatever characters that holds.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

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

// What the walk that judged the installation's and the system's folders saw there (trust.cpp), so that
// nothing of them is listed or looked at a second time: the names each folder it went through held,
// by the folder's path, and the regular files it met, by path (a link by the file it leads to).
struct WalkedCode {
  std::map<std::string, std::vector<std::string>> names;
  std::set<std::string> files;
};

// The engine's root links to the modules and the messages of `folder`, as the walk saw them
// (`walked`), in place of any it linked to under the same name; of the character sets' modules it
// holds copies, as the engine takes one only by its own path, never through a link.
void LinkCode(const std::string& folder, const WalkedCode& walked, wire::Setup& decided);

// A name the engine reads as it is written: no character of its configuration's grammar, its lists
// or its server names.
bool Plain(const std::string& name);

}  // namespace rovlak::db
