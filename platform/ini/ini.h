// Settings file with the semantics of the Windows profile functions: section and key names are
// compared without regard to case, every read looks at the file as it is now, every write reaches
// the file at once, and lines the write does not concern stay as they were. The file is UTF-8.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace rovlak::ini {

class IniFile {
 public:
  explicit IniFile(std::string path);
  // The file as it is now, read once: reads take what it held then, so that one task (a check) sees
  // one state of it; writes reach the file and what is held.
  static IniFile ReadOnce(std::string path);
  // The same read through `fd`, which a walk that judged the file at `path` opened (closed here): the
  // bytes judged are the bytes read. -1 (the walk found no file, or could not open it) reads as no file.
  static IniFile ReadOnce(std::string path, int fd);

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
  std::optional<std::string> Bytes() const;

  std::string path_;
  bool once_ = false;
  std::optional<std::string> held_;  // where read once: the bytes, none where it could not be read
};

}  // namespace rovlak::ini
