// The program's settings: Check.ini in the program's folder, which the library reads as well, and,
// where this user may not write Check.ini (an installation shared by several users), a file of the
// user's own for what is the user's alone: the folders the windows remember.
#pragma once
#include <string>
#include <string_view>

#include "platform/ini/ini.h"

namespace rovlak {

// $XDG_CONFIG_HOME/rovlak/Check.ini, else ~/.config/rovlak/Check.ini; "" when neither is known.
std::string UserSettingsPath();

class ProgramSettings {
 public:
  ProgramSettings(std::string applicationFile, std::string userFile);

  // Check.ini: the settings the library shares and the database's.
  const ini::IniFile& Application() const { return application_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
  // Writes Check.ini; a remembered folder goes to the user's own file where Check.ini takes no
  // write. Throws std::runtime_error when the file it belongs in cannot be written.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // The folder a dialog opens in: the one remembered under the key while it exists, else `fallback`.
  std::string Folder(std::string_view section, std::string_view key, const std::string& fallback) const;

 private:
  // The user's own file serves the key: a remembered folder where Check.ini takes no write.
  bool Users(std::string_view section, std::string_view key) const;

  ini::IniFile application_;
  ini::IniFile user_;
};

}  // namespace rovlak
