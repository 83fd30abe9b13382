// Shared inside the XML layer only.
#pragma once
#include <libxml/encoding.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/text/codepage.h"
#include "platform/xml/xml.h"

namespace rovlak::os {
struct MemoryRoom;
}

namespace rovlak::xml::detail {

// A file read whole to compile from: its status `st`, taken after `readFrom` (os::ReadBegins), the
// bytes read, and whether its file system's stamps tell every change (os::StampsTell); where they
// do not, or the file changed too recently, the hash of its bytes.
Schema::Source SourceRead(std::string path, bool stampsTell, const struct stat& st, const struct timespec& readFrom,
                          std::string_view bytes);
// Whether what was compiled from `was` stands: looked at through `door`, and read again through it
// where the stamp cannot tell. A name that was not found stands while it is not.
bool StandsAsRead(const FileDoor& door, const Schema::Source& was);

// A node's name against a name, without measuring it first: most names differ in their first
// bytes. A name with a NUL in it is no node's.
inline bool NameIs(const xmlChar* own, std::string_view name) {
  std::size_t i = 0;
  for (; i < name.size(); ++i)
    if (own[i] != static_cast<unsigned char>(name[i]) || own[i] == 0) return false;
  return own[i] == 0;
}

// An element of that qualified name (the prefix as written, then the local name), compared in
// place; what Node::IsElement answers, inline for the walks over many children.
inline bool ElementIs(const xmlNode* n, std::string_view qualifiedName) {
  if (n == nullptr || n->type != XML_ELEMENT_NODE || n->name == nullptr) return false;
  std::string_view rest = qualifiedName;
  if (n->ns != nullptr && n->ns->prefix != nullptr) {
    const std::string_view prefix(reinterpret_cast<const char*>(n->ns->prefix));
    if (rest.size() <= prefix.size() || rest.substr(0, prefix.size()) != prefix || rest[prefix.size()] != ':')
      return false;
    rest.remove_prefix(prefix.size() + 1);
  }
  return NameIs(n->name, rest);
}

// Library-wide set-up, once per process.
void EnsureInit();

// Memory for the nodes of one parsed document (arena.cpp): the parser's node callbacks allocate
// from it while an ArenaScope names it, and it is given back whole when the document goes, after
// the tree itself was freed. Installed as libxml2's allocator once, before the parser starts.
void InstallArenaAllocator();
// Gives the node memory kept for the next document back to the system, for a step that allocates
// from malloc alone.
void ReleaseSpareChunks();
// Whether a parse on this thread may not have `block` grown to `size` bytes: libxml2 checks an
// element's attributes against each other, and looks a prefix up among the namespaces in force,
// by walking its tables of them, so those tables grow no further than a report ever needs and the
// parse ends there as past its other limits (document.cpp). Asked by the allocator's realloc.
bool RefusesGrowth(const void* block, std::size_t size);
// Told by the arena of the parse on this thread as its nodes come to take `held` bytes: a parse
// that would leave the process too little memory for the rest of the check ends there, as past its
// other limits (document.cpp).
void ArenaGrew(std::size_t held);
// What a check still needs, in bytes, once `parsed` of the `total` bytes of its report made a tree
// of `held` bytes: the rest of the tree at the cost per byte so far, and what the validation, the
// checks' stores, the reference database and the protocols take beside a tree of that size. A
// `total` of 0 (not known) counts the report as read.
std::uint64_t MemoryStillNeeded(std::uint64_t held, std::uint64_t parsed, std::uint64_t total);

class NodeArena {
 public:
  NodeArena() = default;
  ~NodeArena();
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  // nullptr when no chunk can be had (the caller falls back to malloc). A sized block (a text)
  // can be resized; a structure cannot.
  void* Allocate(std::size_t size, bool sized);
  void Forget(void* p);
  bool Extend(void* p, std::size_t size);
  // Something made while the arena was named came from malloc instead (a text too large for it).
  void Escaped() { escaped_ = true; }
  // Whether everything made while the arena was named lies in it.
  bool Whole() const { return !escaped_; }
  std::uint64_t Held() const;  // the node memory taken, in bytes
  std::uint64_t Used() const;  // of it, what the blocks made so far take

 private:
  bool escaped_ = false;
  struct Pool {
    std::uintptr_t top = 0;
    std::uintptr_t end = 0;
    std::uintptr_t last = 0;
  };
  std::vector<std::uintptr_t> chunks_;
  Pool structures_, texts_;
};

class ArenaScope {
 public:
  explicit ArenaScope(NodeArena* arena);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  NodeArena* previous_;
};

// Routes libxml2's thread-wide error callbacks to `sink` for the lifetime of the guard, so that
// errors raised outside a context (encoding conversion, XSLT internals) are caught, not printed.
class ErrorCapture {
 public:
  using Sink = void (*)(void* ctx, xmlErrorPtr err);
  ErrorCapture(Sink sink, void* ctx);
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

 private:
  xmlStructuredErrorFunc oldStructured_;
  void* oldStructuredCtx_;
  xmlGenericErrorFunc oldGeneric_;
  void* oldGenericCtx_;
};

// How the bytes of a file read, decided by the library alone from its first bytes (`head`): a
// byte-order mark, else UTF-16's zero bytes around "<?", else the encoding the declaration names
// where the library has a table for it (text::CodePageNamed), else UTF-8, which a file without a
// declaration is. A windows-1251 declaration over bytes that are UTF-8 reads as UTF-8. Neither the
// process's environment nor libxml2's converters decide it: the parser is handed UTF-8.
struct Reading {
  enum class Kind { Utf8, Utf16Le, Utf16Be, CodePage, Unknown };
  Kind kind = Kind::Utf8;
  const text::CodePage* page = nullptr;  // of Kind::CodePage
  std::size_t mark = 0;                  // bytes of the byte-order mark
  std::string name;                      // as declared, or the Unicode form found
};
Reading ReadingOf(std::string_view head);
// Bytes (without a byte-order mark) so read, as UTF-8; of Kind::Unknown, as they are.
std::string Decode(std::string_view bytes, const Reading& reading);
bool IsCp1251Name(const std::string& encoding);

// The serialisers' windows-1251 by the text layer's table, handed to a serialiser and never
// registered, so that nothing of libxml2's or the host's converters changes.
const xmlCharEncodingHandler& Cp1251Writer();

// A file a document was parsed from, held open: what the parse read of it is known by a hash of
// every block, so that whatever is read of it again (a line to quote, the text of another reading)
// is known to be those bytes, without keeping them.
class OpenedFile {
 public:
  explicit OpenedFile(int fd) : fd_(fd) {}
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  static constexpr std::size_t kBlock = 64 * 1024;
  // The parse's read: `length` bytes at `offset`, which is where the last read ended; whole blocks
  // but for the file's last.
  int Descriptor() const { return fd_; }
  void Parsed(std::uint64_t offset, const char* bytes, std::size_t length);
  std::uint64_t Size() const { return size_; }
  // The bytes [from, to) read again; throws FileChanged when the file no longer holds what was
  // parsed there.
  void Read(std::uint64_t from, std::uint64_t to, std::string& out) const;
  // Whether the file holds what was parsed, every block of it, and nothing after.
  bool Unchanged() const;

 private:
  // Block `index` read again into `out`; false when it is not the block parsed.
  bool ReadBlock(std::size_t index, std::string& out) const;
  void Block(std::size_t index, std::string& out) const;
  int fd_;
  std::uint64_t size_ = 0;
  std::vector<std::size_t> hashes_;
  mutable std::size_t cachedIndex_ = SIZE_MAX;  // the block last read again
  mutable std::string cached_;
};

// What a document was parsed from, to quote its lines in error records: text in memory, or the
// file it was read from, whose lines are read again when a record first needs one (a report is not
// kept in memory beside its tree).
//
// The parser's line and column: only an LF ends its line (a lone CR is a character of it), and a
// column counts characters from there. A record shows, and quotes, the line a reader sees around that
// place instead, ended by CR LF, CR or LF alike (text::LineEnds), as XML reads them: a report gives
// the same line, column and text whichever line ends it was written with.
struct Place {
  int line = 0;
  int column = 0;
};

class SourceText {
 public:
  SourceText() = default;
  explicit SourceText(std::string utf8);
  // A file read as `reading` tells.
  static SourceText OfFile(std::shared_ptr<const OpenedFile> file, Reading reading);
  const Reading& ReadAs() const { return reading_; }
  // One line quoted as LineQuotes quotes it; `place` turns from the parser's into the reader's.
  std::string Line(Place& place) const;
  const std::string& Bytes() const { return bytes_; }
  const std::shared_ptr<const OpenedFile>& File() const { return file_; }

  // The line a reader sees at the parser's 1-based line and column: where it begins in the text,
  // how many characters stand in it before the place, and the place as a reader counts it. A column
  // past its line stands at the line's end (the reader's column keeps what it passes the end by); 0
  // at its start.
  struct Seen {
    std::uint64_t begin = 0;
    std::uint64_t charsBefore = 0;
    Place reader;
  };
  // False past the last line. Throws FileChanged when the file no longer holds what was parsed.
  bool Locate(int line, int column, Seen& seen) const;
  // The line that begins at `begin`, without its line end, as UTF-8.
  std::string LineFrom(std::uint64_t begin) const;

 private:
  // Where the walk over the text stands: at `offset`, the parser's line and the characters of it
  // before the offset, the start of the line a reader sees, and whether a CR was the last byte.
  struct Walk {
    std::uint64_t offset = 0;
    int line = 1;
    std::uint64_t column = 0;
    std::uint64_t seenStart = 0;
    std::uint64_t seenColumn = 0;  // characters of the line seen before the offset
    int seenLine = 1;
    bool afterLineEnd = false;
    bool afterCr = false;
  };
  bool Wide() const;
  bool CountsUtf8() const;  // characters counted as UTF-8 sequences, else one a byte
  std::uint64_t Size() const;
  // The text's bytes [from, to): the file read again, or the text in memory.
  void Read(std::uint64_t from, std::uint64_t to, std::string& out) const;
  // Walks from `w` over `bytes` (the text from w.offset on); stops before the byte where `stop`
  // answers true (given the walk, the byte and its kind) and returns true then.
  template <class Stop>
  bool Step(Walk& w, std::string_view bytes, Stop&& stop) const;
  void Index() const;

  mutable std::string bytes_;  // a file source's only when it is UTF-16
  std::shared_ptr<const OpenedFile> file_;  // a file source: its lines are read from here
  Reading reading_;
  // The walk at every kMarkBytes-th byte, from where a place is found.
  mutable std::vector<Walk> marks_;
  mutable std::string decoded_;  // whole text as UTF-8, for UTF-16 sources only
};

// The lines of one source quoted for one call (the errors of a validation, a parse error). A line is
// read and decoded when first quoted and kept until another is asked for: the errors of a report
// written on one line cost a window each, not the line.
class LineQuotes {
 public:
  explicit LineQuotes(const SourceText& source) : source_(source) {}
  LineQuotes(const LineQuotes&) = delete;
  LineQuotes& operator=(const LineQuotes&) = delete;
  // The UTF-8 text of the line a reader sees at the parser's 1-based line and column (in
  // characters), which become the reader's; a place past the text stays as it is. A line longer than
  // a few hundred characters is cut to a window around the place, with "…" at each end that cuts it.
  std::string Quote(Place& place);
  // The place alone, as Quote turns it.
  void ToReader(Place& place) const;

 private:
  std::size_t OffsetOf(std::size_t character) const;

  const SourceText& source_;
  bool held_ = false;
  std::uint64_t begin_ = 0;  // where the line held in text_ begins in the source
  std::string text_;
  std::vector<std::size_t> marks_;  // byte offset of every kMark-th character of a long line
  std::size_t chars_ = 0;
};

// Bytes on their way to the parser (document.cpp).
struct ParseInput;

// Where an element's start tag ends (line, and the column just after it), recorded at parse.
struct Position {
  int line = 0;
  int column = 0;
};
Position ElementPosition(const xmlNode* element);

// "/a[1]/b[2]/@c": every step with its position among same-named siblings.
std::string NodePath(const xmlNode* node);

// Whether the parser's error is one of its own limits (depth, size of a text), which it reports as
// memory refused; allocates nothing.
bool IsParserLimit(const xmlError& err);
// First error of a parse, mapped to the record (without srcText).
ParseErrorRecord MapParseError(const xmlError& err);
ParseErrorRecord IoError(int errnoValue);
ParseErrorRecord DoctypeError();
// The parser's tables that the parse limits (RefusesGrowth), and the error of a report past one.
enum class TableLimit { None, Attributes, Namespaces };
ParseErrorRecord TableLimitError(TableLimit limit, int most);
ParseErrorRecord GenericParseError();
// The error of a file that did not parse because it holds no XML at all, judged by its first bytes
// `head` (of `size` in all): none (an empty file, or one of blanks alone), or a first character that
// is no markup (a binary, a text, another program's document). Nothing where it begins as XML does.
std::optional<ParseErrorRecord> NoXmlError(std::string_view head, std::uint64_t size);
// The error of a report whose check needs `needed` bytes more than `room` left.
ParseErrorRecord MemoryShortError(std::uint64_t needed, const os::MemoryRoom& room);

// Validation error mapped to code and Russian reason (without position).
struct MappedValidation {
  std::int32_t code;
  std::string reason;
  std::string attribute;  // the attribute concerned, when the error's node is its element
};
MappedValidation MapValidationError(const xmlError& err);
// The code alone, as MapValidationError gives it, without making the reason.
std::int32_t ValidationCode(const xmlError& err);
MappedValidation GenericValidationError();
bool IsFacetOrValueError(int libxmlCode);
bool IsValueError(int libxmlCode);  // "not a valid value of the type", which follows a facet error

struct StringViewHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// How many elements of each name a parse met, by the name as the parser's dictionary holds it.
class NameCounts {
 public:
  void Add(const xmlChar* name);
  std::size_t Of(const xmlChar* name) const;

 private:
  std::size_t SlotOf(const xmlChar* name) const;
  std::vector<std::pair<const xmlChar*, std::size_t>> slots_;
  std::size_t used_ = 0;
};

}  // namespace rovlak::xml::detail

namespace rovlak::xml {

struct Document::Impl {
  xmlDocPtr doc = nullptr;
  detail::NameCounts elements;  // elements without a namespace, by name
  bool namespaced = false;      // whether any element is in a namespace
  std::unique_ptr<detail::NodeArena> arena;  // the nodes of doc; outlives it
  xmlXPathContextPtr xpath = nullptr;
  std::unordered_map<std::string, xmlXPathCompExprPtr, detail::StringViewHash, std::equal_to<>> compiled;
  detail::SourceText source;
  std::string sourceHead;        // a file's first bytes, as the loader read them
  bool sourceAmpersand = false;  // whether the file holds an "&" anywhere
  ParseErrorRecord error;
  int readError = 0;

  ~Impl() { Reset(); }
  void Reset();
  // Fills doc or error (without srcText); the caller owns `source`.
  bool Parse(detail::ParseInput& input, const char* url, bool utf8, Whitespace ws);
  xmlXPathObjectPtr Evaluate(xmlNodePtr context, std::string_view expr);
};

}  // namespace rovlak::xml
