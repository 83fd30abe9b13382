// The program's settings: Check.ini in the program's folder, which the library reads as well, and,
// where this user may not write Check.ini (an installation shared by several users), a file of the
// user's own for what is the user's alone: the folders the windows remember.
#pragma once
#include <string>
#include <string_view>

#include "platform/ini/ini.h"

namespace rovlak {

class CheckLibrary;
struct JudgedSettings;

// $XDG_CONFIG_HOME/rovlak/Check.ini, else ~/.config/rovlak/Check.ini; "" when neither is known.
std::string UserSettingsPath();

class ProgramSettings {
 public:
  // Check.ini is taken as a check takes it, through `library` (CheckLibrary::ReadSettings), at every
  // read and write: one that the check would refuse is neither read nor written.
  ProgramSettings(CheckLibrary& library, std::string programFolder, std::string userFile);

  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
  // Writes Check.ini; a remembered folder goes to the user's own file where Check.ini takes no
  // write. Throws std::runtime_error when the file it belongs in cannot be written, or, for
  // Check.ini, when the check would refuse it (the refusal).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // The folder a dialog opens in: the one remembered under the key while it exists, else `fallback`.
  std::string Folder(std::string_view section, std::string_view key, const std::string& fallback) const;

 private:
  JudgedSettings Application() const;
  // The user's own file serves the key: a remembered folder where Check.ini takes no write.
  bool Users(std::string_view section, std::string_view key, const JudgedSettings& application) const;

  CheckLibrary& library_;
  std::string folder_;
  ini::IniFile user_;
};

}  // namespace rovlak
