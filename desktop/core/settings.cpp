#include "desktop/core/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "platform/os/os.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

// What each user of a shared installation keeps for himself: where the windows' dialogs start, and
// whether the batch window walks sub-folders.
bool RemembersFolder(std::string_view section, std::string_view key) {
  const std::string s = text::UpperCase(section), k = text::UpperCase(key);
  return (s == "MAIN" && k == "LASTPATH") ||
         (s == "PACKET" && (k == "LASTSOURCE" || k == "LASTDEST" || k == "LASTRECURSE"));
}

// A file this user may write, or may create in its folder.
bool Writable(const std::string& file) {
  if (::access(file.c_str(), F_OK) == 0) return ::access(file.c_str(), W_OK) == 0;
  const std::string dir = os::ExtractFileDir(file);
  return ::access(dir.empty() ? "." : dir.c_str(), W_OK) == 0;
}

// The folders of the user's settings file, private to the user.
void MakeFolders(const std::string& dir) {
  if (dir.empty() || os::DirectoryExists(dir)) return;
  MakeFolders(os::ExtractFileDir(dir));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("Не удалось создать папку " + dir + ": " + os::ErrorText(errno));
}

}  // namespace

std::string UserSettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/rovlak/Check.ini";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/rovlak/Check.ini";
  return {};
}

ProgramSettings::ProgramSettings(std::string applicationFile, std::string userFile)
    : application_(std::move(applicationFile)), user_(std::move(userFile)) {}

bool ProgramSettings::Users(std::string_view section, std::string_view key) const {
  return RemembersFolder(section, key) && !user_.FileName().empty() && !Writable(application_.FileName());
}

std::string ProgramSettings::ReadString(std::string_view section, std::string_view key,
                                        std::string_view defaultValue) const {
  if (Users(section, key)) return user_.ReadString(section, key, application_.ReadString(section, key, defaultValue));
  return application_.ReadString(section, key, defaultValue);
}

bool ProgramSettings::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return application_.ReadBool(section, key, defaultValue);
}

void ProgramSettings::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (!Users(section, key)) {
    application_.WriteString(section, key, value);
    return;
  }
  MakeFolders(os::ExtractFileDir(user_.FileName()));
  user_.WriteString(section, key, value);
}

void ProgramSettings::WriteBool(std::string_view section, std::string_view key, bool value) {
  application_.WriteBool(section, key, value);
}

std::string ProgramSettings::Folder(std::string_view section, std::string_view key,
                                    const std::string& fallback) const {
  const std::string remembered = ReadString(section, key, "");
  return !remembered.empty() && os::DirectoryExists(remembered) ? remembered : fallback;
}

}  // namespace rovlak
