// XML documents, XPath selection, schema validation and XSL transformation over libxml2/libxslt.
//
// Parsing is safe by construction: no network, no DTD, no external entity, no XInclude; a
// document that carries a DOCTYPE is refused as a parse error. Text is UTF-8 throughout.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/file_stamp.h"

struct _xmlDoc;
struct _xmlNode;
struct _xmlSchema;

namespace rovlak::xml {

namespace detail {
class OpenedFile;
}

// A failure of the layer itself (bad XPath, unreadable schema, failed transform).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~Error() override;  // out of line: its type is the layer's, one in the process
};

// A file that no longer holds the bytes a document was parsed from: what is read of it again is not
// what was parsed. Its message is FileChangedMessage().
class FileChanged : public Error {
 public:
  FileChanged();
};
const char* FileChangedMessage();

// The one validation code that does not stop the content checks: a simple-type value that breaks
// a facet or is not a value of its built-in type.
inline constexpr std::int32_t kFacetErrorCode = static_cast<std::int32_t>(0xC00CE169u);

// The code of a parse that stopped because the rest of the check would have lacked memory.
inline constexpr std::int32_t kOutOfMemoryCode = static_cast<std::int32_t>(0x8007000Eu);

// The largest file the layer reads: the parser counts lines and columns in an int, so a larger
// report could not be reported by position. No reader of a report goes past it.
inline constexpr std::uint64_t kMaxFileBytes = 0x7FFFFFFF;

// Why a document did not load. errorCode is 0 after a successful load.
struct ParseErrorRecord {
  std::int32_t errorCode = 0;
  std::string reason;   // Russian; ends with CR LF
  int line = 0;         // 1-based; 0 when the file could not be read
  int linepos = 0;      // 1-based character position in the line
  std::string srcText;  // the text of that line
  // The file is no XML document at all (empty, or beginning with no markup): the reason says so in
  // the user's words, at no line, and the parser's code means nothing to him.
  bool notXml = false;
};

enum class NodeKind { None, Element, Attribute, Text, CData, Comment, ProcessingInstruction, Document, Other };

// Whitespace-only text nodes are kept by default, so node text is raw and the serialisation keeps
// the lines of the source. Drop removes them at load (outside xml:space="preserve"). BetweenElements
// never makes the blank runs that only separate elements (the line breaks between them), and keeps
// the text of an element without children, blank or not: a tree read by its elements and their
// texts costs no node for each line of its source.
enum class Whitespace { Keep, Drop, BetweenElements };

class Node;
using NodeList = std::vector<Node>;

// A non-owning handle, valid while its Document lives. A null handle answers every question with
// an empty result.
class Node {
 public:
  Node() = default;
  explicit Node(_xmlNode* n) : node_(n) {}

  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const Node& o) const { return node_ == o.node_; }

  NodeKind Kind() const;
  std::string Name() const;   // qualified name; "#text", "#comment", "#cdata-section" otherwise
  std::string Text() const;   // raw text content of the node and its descendants
  std::string Attr(std::string_view name) const;  // "" when absent
  bool HasAttr(std::string_view name) const;
  NodeList Children() const;  // all child nodes, text and comments included
  Node FirstChild() const;    // the same one by one, without making a list
  Node NextSibling() const;
  // An element of that qualified name, compared without making its name.
  bool IsElement(std::string_view qualifiedName) const;
  // The first child element of this name, as the path step "name" selects it: without a namespace.
  Node ChildNamed(std::string_view name) const;
  // ChildNamed for each of `count` names, all in one walk over the children: found[i] for names[i].
  void ChildNamed(const std::string_view* names, std::size_t count, Node* found) const;
  // ChildNamed for a child that stands at the end of many others (a table's total after its rows):
  // the same node, looked for from the end when the document holds no other element of the name.
  Node ChildNamedFromEnd(std::string_view name) const;
  // The first child element for which IsElement(qualifiedName) holds; null when none does.
  Node FirstChildElement(std::string_view qualifiedName) const;
  // Every child element for which IsElement(qualifiedName) holds. The walk stops once it has found
  // as many as the whole document holds.
  NodeList ChildElements(std::string_view qualifiedName) const;
  // An element's name without its prefix, "" for any other node; valid while the document lives.
  std::string_view LocalName() const;
  // An element's prefix ("" without one), and a text node's own text as it is held; both "" for
  // any other node and valid while the document lives.
  std::string_view Prefix() const;
  std::string_view TextContent() const;
  Node Parent() const;
  int Line() const;           // line of the source the node came from; 0 when unknown
  // Of an element parsed from a source: the column (in characters) just past its start tag, where
  // its first text begins, on line Line(); 0 when unknown.
  int Column() const;

  NodeList SelectNodes(std::string_view xpath) const;
  Node SelectSingleNode(std::string_view xpath) const;
  std::size_t Count(std::string_view xpath) const;
  std::string Xml() const;    // the node serialised (UTF-8, no declaration)

 private:
  _xmlNode* node_ = nullptr;
  friend void PrefetchAhead(const NodeList& rows, std::size_t current);
};

// For a loop that reads rows[0], rows[1], ... in turn, each with what it holds: called on reaching
// rows[current], asks the processor to start loading a row a few places ahead, so that its nodes
// are at hand when the loop gets there. A parsed document keeps its nodes in the order of the
// source, a row's own nodes up to the next row. Only a hint: it reads nothing and changes nothing.
void PrefetchAhead(const NodeList& rows, std::size_t current);

class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The file's bytes as they are, in the encoding it declares. False on a parse error, and for
  // anything but a regular file (never opened) or a file over kMaxFileBytes.
  bool LoadFile(const std::string& path, Whitespace ws = Whitespace::Keep);
  // A file the caller opened (os::Folder::Open, os::OpenRegularFile), read through that descriptor in
  // pieces and parsed as LoadFile parses a file; the bytes are not kept. The document keeps the
  // descriptor (and closes it): a line it quotes, and whatever SourcePieces reads, is read again
  // through it and checked against what was parsed, so that nothing but the bytes parsed is ever
  // used. fd < 0: the file could not be opened, for the reason openError (an errno value), and the
  // load fails as LoadFile fails for such a file.
  bool LoadOpened(int fd, int openError, Whitespace ws = Whitespace::Keep);
  // UTF-8 text; an encoding declaration in it is ignored.
  // KeepSource::No keeps no copy of the text: for a tree that is only read, never validated (its
  // errors then quote no source line).
  enum class KeepSource { Yes, No };
  bool LoadXml(std::string_view text, Whitespace ws = Whitespace::Keep, KeepSource keep = KeepSource::Yes);
  // UTF-8 text made a piece at a time, as LoadXml with KeepSource::No: `next` puts the next piece in
  // its argument (empty at each call) and returns false when none is left. An exception of `next`
  // ends the load with it.
  bool LoadXmlPieces(const std::function<bool(std::string&)>& next, Whitespace ws = Whitespace::Keep);

  bool Loaded() const;
  const ParseErrorRecord& ParseError() const;
  // Why LoadFile or LoadOpened could not read the file (an errno value); 0 when it read it whole.
  int ReadError() const;
  // What LoadFile and LoadOpened saw of the file's bytes, so that nobody reads them again: its first
  // bytes (up to 64 KiB) and whether an "&" occurs anywhere in it. Empty and false after LoadXml.
  std::string_view SourceHead() const;
  bool SourceHasAmpersand() const;
  // Of a document loaded from a file: whether the file, read again through its descriptor, still
  // holds exactly the bytes parsed, neither more nor fewer; true for any other document. Its
  // descriptor (-1 for none), to tell whether a name still leads to that file.
  bool SourceUnchanged() const;
  int SourceDescriptor() const;

  Node Root() const;  // the document element
  NodeList SelectNodes(std::string_view xpath) const;
  Node SelectSingleNode(std::string_view xpath) const;
  std::size_t Count(std::string_view xpath) const;
  // Count("//" + name) for an element name: how many elements of that name, without a namespace,
  // the document holds anywhere, counted as it was parsed (no walk over the tree).
  std::size_t ElementsNamed(std::string_view name) const;
  // The whole document serialised as UTF-8 with an XML declaration naming UTF-8.
  std::string Xml() const;

  struct Impl;
  Impl* Internal() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

// The bytes a document was loaded from by LoadFile or LoadOpened, read again through its descriptor
// a piece at a time, in order.
class SourcePieces {
 public:
  explicit SourcePieces(const Document& doc);
  ~SourcePieces();
  // The next piece; false after the last. Throws FileChanged when the file no longer holds the bytes
  // that were parsed (or the document was not loaded from a file).
  bool Next(std::string& piece);

 private:
  std::shared_ptr<const detail::OpenedFile> file_;
  std::uint64_t at_ = 0;
};

// --- Reading without a tree ---

// A plain path "//A/B/C" (the first name anywhere, each next one a child of the one before, names
// without a namespace) and whether the text of what it selects is wanted or only that it selects.
struct TextQuery {
  std::string path;
  bool text = true;
  std::size_t keep = SIZE_MAX;  // of the text, at most this many bytes are kept
};

struct FirstTexts {
  bool parsed = false;   // the whole file parsed, as LoadFile would have parsed it
  bool stopped = false;  // `stop` ended the read first
  int readError = 0;     // why the file could not be read (an errno value); 0 when it was
  // By query: the raw text of the first element the path selects (empty where the text was not
  // wanted), nullopt where it selects none. Of a file that did not parse, what was read before.
  std::vector<std::optional<std::string>> texts;
  std::vector<bool> cut;  // by query: the text ran past what its query keeps
};

// Reads a file from start to end as LoadFile parses it, without building its tree: the memory taken
// does not grow with the file. `stop` is asked between pieces of the file; true ends the read.
// Throws Error for a path that is not plain.
FirstTexts ReadFirstTexts(const std::string& path, const std::vector<TextQuery>& queries,
                          const std::function<bool()>& stop = {});

// --- Schema validation ---

struct ValidationError {
  std::int32_t code = 0;  // kFacetErrorCode or a blocking code
  std::string reason;     // Russian; ends with CR LF
  int line = 0;
  int column = 0;
  std::string srcText;    // the text of that line
  std::string xpath;      // e.g. "/Файл[1]/Документ[2]/ИНН[1]" or ".../@Код"
};

// How the library opens a file that decides a verdict (a schema, a file it names, the stylesheet):
// its descriptor for reading, or -1 with errno set and, where the opener refused the file for a
// reason of its own, `refusal` naming what it refused and why.
using FileOpener = std::function<int(const std::string& path, std::string& refusal)>;
// Its status as it stands now, looked at as the opener would reach it; false where it is missing.
// Throws (Error) to refuse it.
using FileLook = std::function<bool(const std::string& path, struct stat& now)>;

// The door by which the library reaches those files: a walk that judges each file and opens it as
// its last step. What was compiled of a file stands while a look through the same door shows it as
// it was read (os::Stands, platform/os/file_stamp.h); the file is read again through the door when
// it does not. Empty: a regular file opened by its path, links followed, and looked at by its path.
struct FileDoor {
  FileDoor(FileOpener open = {}, FileLook look = {}) : open(std::move(open)), look(std::move(look)) {}
  FileOpener open;
  FileLook look;
};

// One compiled XSD file. What it includes, imports or redefines is a file in its folder's tree,
// named by the schemaLocation alone (docs/limits.md) and opened through `door`; nothing is fetched
// from a network. The library reads every document itself: what libxml2 loads of an import or a
// redefine is the library's copy of it, made whole, handed from memory under a name of the
// library's own, which neither the file system, /proc nor any thread holds.
class Schema {
 public:
  // Throws Error when the file is not a usable schema, and what the door throws.
  explicit Schema(const std::string& xsdPath, const FileDoor& door = {});
  ~Schema();
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;
  _xmlSchema* Raw() const { return schema_; }
  // Whether every file it was compiled from, its includes' too, still stands as it was read, looked
  // at through `door` (which judges each of them).
  bool Stands(const FileDoor& door) const;

  // A file it was compiled from, as it was when read, or a name it looked for and did not find.
  struct Source {
    std::string path;
    os::FileStamp stamp;
    bool byBytes = false;  // its stamp cannot tell every change (os::StampsTell, or too recent): its bytes do
    std::size_t hash = 0;  // of the bytes read
    bool absent = false;
  };

 private:
  _xmlSchema* schema_ = nullptr;
  _xmlDoc* doc_ = nullptr;  // what the schema was compiled from, which it may still point into
  std::vector<Source> sources_;
};

// Compiled schemas by path for one check call. A schema is compiled once per process and again
// when one of its files changes; a call keeps the one it started with. Every file of a schema is
// looked at through `door` before the call uses the schema, and read through it where it is compiled.
class SchemaCache {
 public:
  explicit SchemaCache(FileDoor door = {}) : door_(std::move(door)) {}
  const Schema& Get(const std::string& xsdPath);

 private:
  FileDoor door_;
  std::map<std::string, std::shared_ptr<const Schema>> schemas_;
};

// Every error of the document against the schema, in document order; empty when it is valid.
// Positions refer to the source the document was loaded from.
std::vector<ValidationError> Validate(const Schema& schema, const Document& doc);
// The same for UTF-8 text; a text that does not parse gives its parse error as the one error.
std::vector<ValidationError> Validate(const Schema& schema, std::string_view xmlText);

// The errors of one code past the first few are only counted: a report can hold an error in every
// few bytes (an attribute, a value), and an error made into a record costs far more than finding it.
struct UnlistedErrors {
  std::int32_t code = 0;
  std::size_t count = 0;
  int line = 0;  // where the first of them is
  int column = 0;
};
struct ValidationErrors {
  std::vector<ValidationError> listed;   // at most `listedPerCode` of each code, in document order
  std::vector<UnlistedErrors> unlisted;  // by code, in the order the codes went past the limit
};
ValidationErrors Validate(const Schema& schema, const Document& doc, std::size_t listedPerCode);
ValidationErrors Validate(const Schema& schema, std::string_view xmlText, std::size_t listedPerCode);

// Node memory of freed documents is kept for the next document parsed; this gives it back to the
// system, for a step that needs memory of another kind.
void ReleaseFreedNodeMemory();

// --- XSL ---

// The document transformed by the stylesheet and serialised as its xsl:output says, as UTF-8.
// The stylesheet may read no file and write nothing. Throws Error on failure.
std::string TransformToText(const Document& doc, const Document& stylesheet);
// The stylesheet's top-level parameters that a transform sets, by name: each value a string as it
// stands (UTF-8), whatever quotes it holds.
using StringParams = std::map<std::string, std::string>;
// The same with the stylesheet file at `stylesheetPath`, compiled once per process and again when
// the file changes. The transform may change `doc` (white space stripped): it is not copied.
// The file is looked at and opened through `door`.
std::string TransformInPlace(Document& doc, const std::string& stylesheetPath, const FileDoor& door = {},
                             const StringParams& params = {});

// Where a result goes when it is not kept whole: a result in windows-1251 as the serialiser writes
// it, a piece at a time, bytes unchanged; any other result once, whole, as UTF-8. A sink that
// throws ends the transform with its exception.
class TransformSink {
 public:
  virtual ~TransformSink() = default;
  virtual void Cp1251(std::string_view bytes) = 0;
  virtual void Utf8(std::string_view text) = 0;
};
void TransformInPlace(Document& doc, const std::string& stylesheetPath, TransformSink& sink,
                      const FileDoor& door = {}, const StringParams& params = {});

// Readies the XML library on the calling thread. The library takes the first thread that uses it
// for the process's main one, whose state lasts as long as the process: a program that parses on
// worker threads calls this on its main thread first.
void Initialize();

// For its lifetime the XML library's messages on the calling thread that no parse collects (one
// that fails before its context exists, under a memory limit) are dropped, not printed on standard
// error: a check's user reads its findings, never the library's raw lines.
class QuietMessages {
 public:
  QuietMessages();
  ~QuietMessages();
  QuietMessages(const QuietMessages&) = delete;
  QuietMessages& operator=(const QuietMessages&) = delete;

 private:
  void* state_;
};

// --- Text ---

// Character data as the serialiser writes it: "&", "<" and ">" as entities. A text without them
// comes back as it is, uncopied.
std::string EscapeText(std::string text);

}  // namespace rovlak::xml
