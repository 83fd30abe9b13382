/*
 * Reads and writes settings in a shared file of the program folder, with a file of the user's own
 * standing in for a few remembered values when the shared one is refused or not writable. Each
 * read or write asks the library for the shared settings anew and keeps no result between calls,
 * so the choice follows the current rights. For strings, that choice falls to one test used by
 * reading and writing alike, so a value is sought where it was stored.
 */
#include "desktop/core/settings.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "desktop/core/library.h"
#include "platform/os/os.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

constexpr const char* kApplicationFile = "Check.ini";

// What each user of a shared installation keeps for himself: where the windows' dialogs start, and
// whether the batch window walks sub-folders.
bool RemembersFolder(std::string_view section, std::string_view key) {
  const std::string s = text::UpperCase(section), k = text::UpperCase(key);
  return (s == "MAIN" && k == "LASTPATH") ||
         (s == "PACKET" && (k == "LASTSOURCE" || k == "LASTDEST" || k == "LASTRECURSE"));
}

// Whether this user may write the file of the folder, or create it there.
bool Writable(const std::string& folder, const std::string& name) {
  // An existing file is judged by its own rights, whatever the folder allows; the folder's rights
  // count only when the file's status cannot be had.
  const os::Folder opened(folder);
  if (os::StatusOf(opened, name, false).error == 0) return os::MayWrite(opened, name);
  return os::MayWrite(opened, "");
}

}  // namespace

std::string UserSettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or unset value is passed over for HOME; with neither absolute the path comes out
  // empty, which turns the user's file off in Users.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/rovlak/Check.ini";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/rovlak/Check.ini";
  return {};
}

ProgramSettings::ProgramSettings(CheckLibrary& library, std::string programFolder, std::string userFile)
    : library_(library), folder_(std::move(programFolder)), user_(std::move(userFile)) {}

JudgedSettings ProgramSettings::Application() const { return library_.ReadSettings(folder_); }

bool ProgramSettings::Users(std::string_view section, std::string_view key, const JudgedSettings& application) const {
  // The key and the path are tested first, so the disk is probed for remembered keys only.
  return RemembersFolder(section, key) && !user_.FileName().empty() &&
         (!application.settings || !Writable(folder_, kApplicationFile));
}

std::string ProgramSettings::ReadString(std::string_view section, std::string_view key,
                                        std::string_view defaultValue) const {
  const JudgedSettings application = Application();
  const std::string shared =
      application.settings ? application.settings->ReadString(section, key, defaultValue) : std::string(defaultValue);
  // The shared value serves as the default, so it shows until the user's file has its own.
  if (Users(section, key, application)) return user_.ReadString(section, key, shared);
  return shared;
}

bool ProgramSettings::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  const JudgedSettings application = Application();
  return application.settings ? application.settings->ReadBool(section, key, defaultValue) : defaultValue;
}

void ProgramSettings::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  JudgedSettings application = Application();
  if (Users(section, key, application)) {
    // The folders of the user's settings file, private to the user.
    const std::string folder = os::ExtractFileDir(user_.FileName());
    if (const int err = os::MakeFolders(folder, 0700); err != 0)
      throw std::runtime_error("Не удалось создать папку " + folder + ": " + os::ErrorText(err));
    user_.WriteString(section, key, value);
    return;
  }
  // A refused shared file makes a write throw, while reads quietly give the default.
  if (!application.settings) throw std::runtime_error(application.refusal);
  application.settings->WriteString(section, key, value);
}

void ProgramSettings::WriteBool(std::string_view section, std::string_view key, bool value) {
  JudgedSettings application = Application();
  if (!application.settings) throw std::runtime_error(application.refusal);
  application.settings->WriteBool(section, key, value);
}

std::string ProgramSettings::Folder(std::string_view section, std::string_view key,
                                    const std::string& fallback) const {
  const std::string remembered = ReadString(section, key, "");
  // A remembered folder that no longer opens, say one deleted since, yields the fallback; the
  // stored value stays.
  return !remembered.empty() && os::Folder(remembered).Fd() >= 0 ? remembered : fallback;
}

}  // namespace rovlak
