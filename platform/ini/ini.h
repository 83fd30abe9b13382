// Settings file with the semantics of the Windows profile functions: section and key names are
// compared without regard to case, every read looks at the file as it is now, every write reaches
// the file at once, and lines the write does not concern stay as they were. The file is UTF-8.
#pragma once
#include <string>
#include <string_view>

namespace rovlak::ini {

class IniFile {
 public:
  explicit IniFile(std::string path);

  const std::string& FileName() const { return path_; }

  // The value trimmed of blanks (and of one pair of enclosing quotes); defaultValue when the key
  // or the file is missing. A key present with an empty value reads "".
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // Decimal, or hexadecimal with "0x" or "$"; defaultValue when missing or not a number.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // A number other than 0 is true; defaultValue when missing or not a number.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  // Creates the file (not its folder), the section or the key as needed.
  // Throws std::runtime_error when the file cannot be written.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"

 private:
  std::string path_;
};

}  // namespace rovlak::ini
