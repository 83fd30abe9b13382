// How a document's file was read.
#pragma once
#include <string>

namespace rovlak::xml {

class Document;

// How LoadFile and LoadOpened read the file's bytes, by the library's own decoding whatever the
// environment: the encoding's name ("UTF-8", "UTF-16LE", "UTF-16BE", or a code page's as the
// declaration wrote it), whether a byte-order mark named it, and whether it is windows-1251.
struct ReadAs {
  std::string encoding;
  bool marked = false;
  bool cp1251 = false;
};
ReadAs SourceReading(const Document& doc);

}  // namespace rovlak::xml
