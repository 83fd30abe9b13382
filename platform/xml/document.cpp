#include <sys/stat.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>
#include <libxml/xpathInternals.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <span>

#include "platform/os/os.h"
#include "platform/os/thread_slot.h"
#include "platform/text/codepage.h"
#include "platform/xml/internal.h"
#include "platform/xml/reading.h"

namespace rovlak::xml {

Error::~Error() = default;

namespace detail {

namespace {

void Discard(void*, const char*, ...) {}

}  // namespace

void EnsureInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallArenaAllocator();
    xmlInitParser();
  });
}

}  // namespace detail

void Initialize() { detail::EnsureInit(); }

namespace detail {

ErrorCapture::ErrorCapture(Sink sink, void* ctx)
    : oldStructured_(xmlStructuredError),
      oldStructuredCtx_(xmlStructuredErrorContext),
      oldGeneric_(xmlGenericError),
      oldGenericCtx_(xmlGenericErrorContext) {
  xmlSetStructuredErrorFunc(ctx, sink);
  // Anything still sent to the unstructured channel is dropped rather than printed.
  xmlSetGenericErrorFunc(nullptr, Discard);
}

ErrorCapture::~ErrorCapture() {
  xmlSetStructuredErrorFunc(oldStructuredCtx_, oldStructured_);
  xmlSetGenericErrorFunc(oldGenericCtx_, oldGeneric_);
}

}  // namespace detail

namespace {
void DiscardStructured(void*, xmlErrorPtr) {}
}  // namespace

QuietMessages::QuietMessages() : state_(new detail::ErrorCapture(DiscardStructured, nullptr)) {}
QuietMessages::~QuietMessages() { delete static_cast<detail::ErrorCapture*>(state_); }

namespace detail {

static_assert(sizeof(void*) >= 8, "element positions are packed into a pointer");

Position ElementPosition(const xmlNode* element) {
  const auto packed = reinterpret_cast<std::uintptr_t>(element->_private);
  return Position{static_cast<int>(packed >> 32), static_cast<int>(packed & 0xFFFFFFFFu)};
}

namespace {

void StorePosition(xmlNode* element, int line, int column) {
  element->_private = reinterpret_cast<void*>((static_cast<std::uintptr_t>(line) << 32) |
                                              static_cast<std::uint32_t>(column));
}

void AppendStep(std::string& out, const xmlNode* n) {
  std::string name;
  if (n->ns != nullptr && n->ns->prefix != nullptr) {
    name = reinterpret_cast<const char*>(n->ns->prefix);
    name += ':';
  }
  name += reinterpret_cast<const char*>(n->name);
  int index = 1;
  for (const xmlNode* s = n->prev; s != nullptr; s = s->prev) {
    if (s->type == XML_ELEMENT_NODE && xmlStrEqual(s->name, n->name) &&
        ((s->ns == nullptr && n->ns == nullptr) ||
         (s->ns != nullptr && n->ns != nullptr && xmlStrEqual(s->ns->href, n->ns->href)))) {
      ++index;
    }
  }
  out += '/';
  out += name;
  out += '[';
  out += std::to_string(index);
  out += ']';
}

}  // namespace

std::string NodePath(const xmlNode* node) {
  if (node == nullptr) return {};
  std::string attr;
  if (node->type == XML_ATTRIBUTE_NODE) {
    attr = "/@";
    if (node->ns != nullptr && node->ns->prefix != nullptr) {
      attr += reinterpret_cast<const char*>(node->ns->prefix);
      attr += ':';
    }
    attr += reinterpret_cast<const char*>(node->name);
    node = node->parent;
  }
  std::vector<const xmlNode*> chain;
  for (const xmlNode* n = node; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent) chain.push_back(n);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) AppendStep(out, *it);
  return out + attr;
}

// Open addressing by the name's address; the names of one document are few.
std::size_t NameCounts::SlotOf(const xmlChar* name) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(name) >> 3) * 0x9E3779B97F4A7C15ULL >> 32) & mask;
  while (slots_[i].first != nullptr && slots_[i].first != name) i = (i + 1) & mask;
  return i;
}

void NameCounts::Add(const xmlChar* name) {
  if (slots_.empty()) slots_.assign(256, {nullptr, 0});
  auto& slot = slots_[SlotOf(name)];
  if (slot.first != nullptr) {
    ++slot.second;
    return;
  }
  slot = {name, 1};
  if (++used_ * 2 <= slots_.size()) return;
  auto old = std::move(slots_);
  slots_.assign(old.size() * 2, {nullptr, 0});
  for (const auto& s : old)
    if (s.first != nullptr) slots_[SlotOf(s.first)] = s;
}

std::size_t NameCounts::Of(const xmlChar* name) const {
  if (slots_.empty()) return 0;
  const auto& slot = slots_[SlotOf(name)];
  return slot.first == name ? slot.second : 0;
}

}  // namespace detail

// --- Parsing ---

namespace {

struct ParseState {
  xmlParserCtxtPtr ctxt = nullptr;
  bool failed = false;
  ParseErrorRecord first;
  // The table that was refused more room, and how many entries it held then.
  detail::TableLimit refused = detail::TableLimit::None;
  bool memoryShort = false;  // the rest of the check would lack memory: the parse stops at once
  bool outOfMemory = false;  // an allocation of the parser failed: the record is made after it
  std::uint64_t needed = 0;                                // of memoryShort
  os::MemoryRoom room{0, os::MemoryBound::Machine};        // what the limit that left the least left
  const detail::ParseInput* input = nullptr;
  int most = 0;
  detail::NodeArena* arena = nullptr;
  detail::NameCounts* elements = nullptr;
  bool namespaced = false;
  // The parser counts the name of an end tag in bytes, every other character once: what its
  // columns ran ahead by on the line of the last end tag with a name beyond ASCII.
  int aheadLine = 0;
  int ahead = 0;
};

// The most attributes of one element, and namespaces in force at once, that the parser's tables
// (five and two entries each) make room for. Our schemas declare neither, and an element of a few
// hundred attributes still parses in a fraction of a millisecond. The tables grow in steps of
// their own, so the limit that a report meets is the last step below these.
constexpr std::size_t kMostAttributes = 1000;
constexpr std::size_t kMostNamespaces = 256;

// The parse this thread runs, for the parser's callbacks.
const os::ThreadSlot<ParseState>& Parsing() {
  static const os::ThreadSlot<ParseState> slot;
  return slot;
}

ParseState* StateOf(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  return static_cast<ParseState*>(ctxt->_private);
}

// The parser's position as a column in characters.
int ColumnOf(const ParseState* st, const xmlParserInputPtr input) {
  return input->line == st->aheadLine ? input->col - st->ahead : input->col;
}

void RecordParseError(ParseState* st, void* ctx, xmlErrorPtr err);

// Nothing is thrown through the parser: memory that ran short (libxml2's own allocation, or the
// record's) is noted and its record made once the parse has let go of the tree.
void OnParseError(void* ctx, xmlErrorPtr err) noexcept {
  ParseState* st = StateOf(ctx);
  if (st->failed || err == nullptr || err->level < XML_ERR_ERROR) return;
  st->failed = true;
  // The parser reports its own limits, and the room that the table limits refused, as memory that
  // ran short too.
  if (err->code == XML_ERR_NO_MEMORY && st->refused == detail::TableLimit::None && !detail::IsParserLimit(*err)) {
    st->outOfMemory = true;
    st->first.line = err->line;
    st->first.linepos = err->int2;
    return;
  }
  try {
    RecordParseError(st, ctx, err);
  } catch (...) {
    st->outOfMemory = true;
  }
}

void RecordParseError(ParseState* st, void* ctx, xmlErrorPtr err) {
  if (st->refused != detail::TableLimit::None) {  // the parser's report of the room refused it
    st->first = detail::TableLimitError(st->refused, st->most);
    st->first.line = err->line;
    st->first.linepos = err->int2;
  } else {
    st->first = detail::MapParseError(*err);
  }
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (st->first.line == 0 && ctxt->input != nullptr) {  // raised outside the parser's bookkeeping
    st->first.line = ctxt->input->line;
    st->first.linepos = ctxt->input->col;
  }
  if (st->first.line == st->aheadLine) st->first.linepos -= st->ahead;
}

// An allocation that failed ends the parse; its record is made after it.
void StopOutOfMemory(void* ctx) {
  ParseState* st = StateOf(ctx);
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (!st->failed) {
    st->failed = true;
    st->outOfMemory = true;
    if (ctxt->input != nullptr) {
      st->first.line = ctxt->input->line;
      st->first.linepos = ColumnOf(st, ctxt->input);
    }
  }
  ctxt->wellFormed = 0;
  xmlStopParser(ctxt);
}

// A DOCTYPE stops the parse before anything inside it is read, so no entity is ever declared,
// let alone fetched.
void OnInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  ParseState* st = StateOf(ctx);
  if (!st->failed) {
    st->failed = true;
    st->first = detail::DoctypeError();
    if (ctxt->input != nullptr) {
      st->first.line = ctxt->input->line;
      st->first.linepos = ColumnOf(st, ctxt->input);
    }
  }
  ctxt->wellFormed = 0;
  xmlStopParser(ctxt);
}

xmlParserInputPtr OnResolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

// The attributes of a new element, made as libxml2 makes them but each linked after the last one
// made instead of after a walk along all those before it.
void AddAttributes(xmlParserCtxtPtr ctxt, xmlNodePtr element, int count, const xmlChar** a) {
  xmlAttrPtr last = nullptr;
  for (int i = 0; i < count; ++i, a += 5) {
    const xmlChar* name = a[0];
    const xmlChar* prefix = a[1];
    const xmlChar* value = a[3];
    const xmlChar* end = a[4];
    xmlNsPtr ns = nullptr;
    if (prefix != nullptr && a[2] == nullptr) {
      // An undeclared prefix, already a parse error: the attribute keeps its whole name.
      if (const xmlChar* whole = xmlDictQLookup(ctxt->dict, prefix, name)) name = whole;
    } else if (prefix != nullptr) {
      ns = xmlSearchNs(ctxt->myDoc, element, prefix);
    }
    auto* attr = static_cast<xmlAttrPtr>(xmlMalloc(sizeof(xmlAttr)));
    if (attr == nullptr) {  // the document is not whole: it is not loaded
      StopOutOfMemory(ctxt);
      return;
    }
    std::memset(attr, 0, sizeof(xmlAttr));
    attr->type = XML_ATTRIBUTE_NODE;
    attr->name = name;  // the parser's dictionary holds it as long as the document
    attr->parent = element;
    attr->doc = element->doc;
    attr->ns = ns;
    // A value the parser left in its input (ended by its quote) is one text; one it rewrote ends
    // with a NUL and may hold "&#38;", which the node list turns back into "&".
    const int length = static_cast<int>(end - value);
    attr->children = *end != 0 ? xmlNewDocTextLen(element->doc, value, length)
                               : xmlStringLenGetNodeList(element->doc, value, length);
    for (xmlNodePtr t = attr->children; t != nullptr; t = t->next) {
      t->parent = reinterpret_cast<xmlNodePtr>(attr);
      t->doc = element->doc;
      attr->last = t;
    }
    if (last == nullptr) element->properties = attr;
    else last->next = attr;
    attr->prev = last;
    last = attr;
  }
}

// Ends a parse whose memory ran short at the start of a callback, before it makes anything more.
bool StoppedShort(void* ctx) {
  ParseState* st = StateOf(ctx);
  if (!st->memoryShort) return false;
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (!st->failed) {
    st->failed = true;
    if (ctxt->input != nullptr) {
      st->first.line = ctxt->input->line;
      st->first.linepos = ColumnOf(st, ctxt->input);
    }
    ctxt->wellFormed = 0;
    xmlStopParser(ctxt);
  }
  return true;
}


void OnStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                      int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                      const xmlChar** attributes) {
  if (StoppedShort(ctx)) return;
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  {
    const detail::ArenaScope nodes(StateOf(ctx)->arena);
    const xmlNodePtr parent = ctxt->node;
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, 0, 0, nullptr);
    // No DTD is read, so no attribute is ever defaulted.
    if (ctxt->node != nullptr && ctxt->node != parent)
      AddAttributes(ctxt, ctxt->node, nbAttributes - nbDefaulted, attributes);
  }
  if (uri == nullptr) {
    try {
      StateOf(ctx)->elements->Add(localname);
    } catch (...) {
      StopOutOfMemory(ctx);
      return;
    }
  } else {
    StateOf(ctx)->namespaced = true;
  }
  if (ctxt->node == nullptr || ctxt->input == nullptr) return;
  // The parser stands on the ">" or "/>" that closes the start tag.
  const xmlChar* cur = ctxt->input->cur;
  const int after = (cur != nullptr && cur[0] == '/') ? 2 : 1;
  detail::StorePosition(ctxt->node, ctxt->input->line, ColumnOf(StateOf(ctx), ctxt->input) + after);
}

int ContinuationBytes(const xmlChar* s) {
  int n = 0;
  for (; s != nullptr && *s != 0; ++s) n += (*s & 0xC0) == 0x80;
  return n;
}

void OnEndElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  xmlSAX2EndElementNs(ctx, localname, prefix, uri);
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (ctxt->input == nullptr) return;
  // An empty element ("<Имя/>") ends without an end tag: the parser stands just past its "/>".
  const xmlChar* cur = ctxt->input->cur;
  if (cur != nullptr && cur - ctxt->input->base >= 2 && cur[-2] == '/' && cur[-1] == '>') return;
  const int ahead = ContinuationBytes(localname) + ContinuationBytes(prefix);
  if (ahead == 0) return;
  ParseState* st = StateOf(ctx);
  if (st->aheadLine != ctxt->input->line) {
    st->aheadLine = ctxt->input->line;
    st->ahead = 0;
  }
  st->ahead += ahead;
}

void OnCharacters(void* ctx, const xmlChar* ch, int len) {
  if (StoppedShort(ctx)) return;
  const detail::ArenaScope nodes(StateOf(ctx)->arena);
  xmlSAX2Characters(ctx, ch, len);
}

// Every node of the tree is made from the arena, so that a tree whose nodes all are goes with it.
void OnCData(void* ctx, const xmlChar* value, int len) {
  if (StoppedShort(ctx)) return;
  const detail::ArenaScope nodes(StateOf(ctx)->arena);
  xmlSAX2CDataBlock(ctx, value, len);
}

void OnComment(void* ctx, const xmlChar* value) {
  if (StoppedShort(ctx)) return;
  const detail::ArenaScope nodes(StateOf(ctx)->arena);
  xmlSAX2Comment(ctx, value);
}

void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  if (StoppedShort(ctx)) return;
  const detail::ArenaScope nodes(StateOf(ctx)->arena);
  xmlSAX2ProcessingInstruction(ctx, target, data);
}

bool IsXmlBlank(const xmlChar* s) {
  if (s == nullptr) return true;
  for (; *s; ++s) {
    if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
  }
  return true;
}

void DropBlankText(xmlNodePtr root) {
  std::vector<xmlNodePtr> stack{root};
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    for (xmlNodePtr c = n->children; c != nullptr;) {
      xmlNodePtr next = c->next;
      if (c->type == XML_TEXT_NODE && IsXmlBlank(c->content) && xmlNodeGetSpacePreserve(n) != 1) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
      } else if (c->type == XML_ELEMENT_NODE) {
        stack.push_back(c);
      }
      c = next;
    }
  }
}

}  // namespace

// Beside its tree, a check took at most this share of the tree (per mille) and this much more (the
// reference database's attachment, the validation, the stores, the protocols) on the clean 20 MB
// and 200 MB reports of every type it checks the content of: 2 to 17 per cent of the tree, the most
// for a section-6 pack, whose persons the package's rules keep.
constexpr std::uint64_t kBesideTreePerMille = 180;
constexpr std::uint64_t kBesideTreeFixed = std::uint64_t{4} << 20;

std::uint64_t detail::MemoryStillNeeded(std::uint64_t held, std::uint64_t parsed, std::uint64_t total) {
  const std::uint64_t left = total > parsed ? total - parsed : 0;
  const std::uint64_t rest =
      parsed == 0 ? 0 : static_cast<std::uint64_t>(static_cast<long double>(left) * held / parsed);
  return rest + (held + rest) / 1000 * kBesideTreePerMille + kBesideTreeFixed;
}

bool detail::RefusesGrowth(const void* block, std::size_t size) {
  ParseState* st = Parsing().Get();
  if (st == nullptr || block == nullptr) return false;
  const std::size_t entries = size / sizeof(const xmlChar*);
  if (block == st->ctxt->atts && entries / 5 > kMostAttributes) {
    st->refused = detail::TableLimit::Attributes;
    st->most = st->ctxt->maxatts / 5;  // not yet the size asked for
    return true;
  }
  if (block == st->ctxt->nsTab && entries / 2 > kMostNamespaces) {
    st->refused = detail::TableLimit::Namespaces;
    st->most = st->ctxt->nsNr / 2;  // the table grows when it is full
    return true;
  }
  return false;
}

void Document::Impl::Reset() {
  for (auto& [expr, comp] : compiled) xmlXPathFreeCompExpr(comp);
  compiled.clear();
  if (xpath != nullptr) xmlXPathFreeContext(xpath);
  xpath = nullptr;
  if (doc != nullptr) {
    // A tree made wholly in its arena goes with it: walking millions of nodes to free each one in
    // turn costs a large report a tenth of its check. Only the document's own parts are freed.
    if (arena && arena->Whole()) doc->children = doc->last = nullptr;
    xmlFreeDoc(doc);
  }
  doc = nullptr;
  arena.reset();
  elements = {};
  namespaced = false;
  source = detail::SourceText();
  sourceHead.clear();
  sourceAmpersand = false;
  error = ParseErrorRecord();
  readError = 0;
}

// Input handed to the parser in pieces: a file read through its descriptor, whose blocks are noted as
// they are read (never kept), text in memory, or text made a piece at a time.
struct detail::ParseInput {
  detail::OpenedFile* file = nullptr;
  std::string* head = nullptr;  // a file's first bytes
  bool ampersand = false;
  std::uint64_t total = 0;         // a file's size when the parse began
  std::unique_ptr<char[]> buffer;  // a file's bytes read and not yet handed on
  std::size_t filled = 0, handed = 0;
  bool end = false;
  std::string_view memory;
  std::size_t pos = 0;
  const std::function<bool(std::string&)>* pieces = nullptr;
  std::string piece;
  int error = 0;
  // A file's bytes are handed on as UTF-8, decoded by the library (detail::Reading) as its first
  // read decides; `text` holds what a read decoded and `pending` what of UTF-16 a read cut.
  bool decided = false;
  detail::Reading reading;
  bool decoding = false;  // the bytes are not handed as they are
  std::string text, pending;
  std::size_t textHanded = 0;
  // Of the decoding so far: the file's bytes decoded, the UTF-8 they made, and what of it was handed.
  std::uint64_t rawDecoded = 0, utf8Decoded = 0, utf8Handed = 0;
  struct Utf8Of {
    unsigned char length;
    unsigned char bytes[3];
  };
  std::array<Utf8Of, 256> page{};  // of a code page: each byte's UTF-8
};

namespace {

constexpr std::size_t kSourceHead = 64 * 1024;
// A file is read in reads of this many bytes, whole blocks of what is noted.
constexpr std::size_t kFileRead = 4 * detail::OpenedFile::kBlock;

// The next bytes of the file into the input's buffer: whole blocks but at the file's end.
bool FillFromFile(detail::ParseInput* in) {
  // Not zeroed: a small report would pay for clearing the whole buffer on every parse.
  if (!in->buffer) in->buffer = std::make_unique_for_overwrite<char[]>(kFileRead);
  const std::uint64_t offset = in->file->Size();
  std::size_t got = 0;
  while (got < kFileRead) {
    const ssize_t n = ::pread(in->file->Descriptor(), in->buffer.get() + got, kFileRead - got,
                              static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      in->error = errno;
      return false;
    }
    if (n == 0) {
      in->end = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  // A file that grows while it is read stops at the limit all the same.
  if (offset + got > kMaxFileBytes) {
    in->error = EFBIG;
    return false;
  }
  in->file->Parsed(offset, in->buffer.get(), got);
  const std::string_view bytes(in->buffer.get(), got);
  if (in->head->size() < kSourceHead) in->head->append(bytes.substr(0, kSourceHead - in->head->size()));
  if (!in->ampersand && bytes.find('&') != std::string_view::npos) in->ampersand = true;
  in->filled = got;
  in->handed = 0;
  return true;
}

void DecideReading(detail::ParseInput* in) {
  in->decided = true;
  in->reading = detail::ReadingOf(*in->head);
  in->handed = std::min(in->reading.mark, in->filled);
  in->decoding = in->reading.kind == detail::Reading::Kind::CodePage ||
                 in->reading.kind == detail::Reading::Kind::Utf16Le || in->reading.kind == detail::Reading::Kind::Utf16Be;
  if (in->reading.kind != detail::Reading::Kind::CodePage) return;
  for (int b = 0; b < 256; ++b) {
    std::string u;
    text::AppendUtf8(u, b < 0x80 ? static_cast<char32_t>(b) : (*in->reading.page)[b - 0x80]);
    auto& e = in->page[static_cast<std::size_t>(b)];
    e.length = static_cast<unsigned char>(u.size());
    std::memcpy(e.bytes, u.data(), u.size());
  }
}

// The bytes read and not yet handed, decoded into the input's text.
void DecodeRead(detail::ParseInput* in) {
  const std::string_view bytes(in->buffer.get() + in->handed, in->filled - in->handed);
  in->handed = in->filled;
  in->text.clear();
  in->textHanded = 0;
  in->rawDecoded += bytes.size();
  struct Count {
    detail::ParseInput* in;
    ~Count() { in->utf8Decoded += in->text.size(); }
  } count{in};
  if (in->reading.kind == detail::Reading::Kind::CodePage) {
    // Without a branch per byte: all three bytes of an entry are written, its length decides how
    // far the text moves.
    in->text.resize(bytes.size() * 3);
    char* out = in->text.data();
    std::size_t o = 0;
    for (const char c : bytes) {
      const auto& e = in->page[static_cast<unsigned char>(c)];
      std::memcpy(out + o, e.bytes, 3);
      o += e.length;
    }
    in->text.resize(o);
    return;
  }
  const bool big = in->reading.kind == detail::Reading::Kind::Utf16Be;
  std::string joined;
  std::string_view units = bytes;
  if (!in->pending.empty()) {
    joined = in->pending;
    joined.append(bytes);
    units = joined;
    in->pending.clear();
  }
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(units[i]), b = static_cast<unsigned char>(units[i + 1]);
    return static_cast<char32_t>(big ? (a << 8) | b : (b << 8) | a);
  };
  in->text.reserve(units.size() * 3 / 2);
  std::size_t i = 0;
  for (; i + 1 < units.size(); i += 2) {
    char32_t c = unit(i);
    bool unpaired = c >= 0xDC00 && c <= 0xDFFF;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 3 >= units.size() && !in->end) break;  // the pair's second half comes with the next read
      unpaired = i + 3 >= units.size() || unit(i + 2) < 0xDC00 || unit(i + 2) > 0xDFFF;
      if (!unpaired) {
        c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
        i += 2;
      }
    }
    // An unpaired surrogate becomes a byte that is never UTF-8, which the parser refuses there.
    if (unpaired) in->text += '\xFF';
    else text::AppendUtf8(in->text, c);
  }
  in->pending.assign(units.substr(i));
}

int ReadInput(void* ctx, char* buffer, int len) {
  auto* in = static_cast<detail::ParseInput*>(ctx);
  if (in->file != nullptr) {
    while (in->decoding ? in->textHanded == in->text.size() : in->handed == in->filled) {
      if (in->end || !FillFromFile(in)) return in->error != 0 ? -1 : 0;
      if (!in->decided) DecideReading(in);
      // Encodings the library has no table for are not read: the parse ends with their error.
      if (in->reading.kind == detail::Reading::Kind::Unknown) return -1;
      if (in->decoding) DecodeRead(in);
    }
    if (in->decoding) {
      const std::size_t n = std::min(static_cast<std::size_t>(len), in->text.size() - in->textHanded);
      std::memcpy(buffer, in->text.data() + in->textHanded, n);
      in->textHanded += n;
      in->utf8Handed += n;
      return static_cast<int>(n);
    }
    const std::size_t n = std::min(static_cast<std::size_t>(len), in->filled - in->handed);
    std::memcpy(buffer, in->buffer.get() + in->handed, n);
    in->handed += n;
    return static_cast<int>(n);
  }
  if (in->pieces != nullptr) {
    while (in->pos == in->piece.size()) {
      in->piece.clear();
      in->pos = 0;
      if (!(*in->pieces)(in->piece)) return 0;
    }
    const std::size_t n = std::min(static_cast<std::size_t>(len), in->piece.size() - in->pos);
    std::memcpy(buffer, in->piece.data() + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
  }
  const std::size_t n = std::min(static_cast<std::size_t>(len), in->memory.size() - in->pos);
  std::memcpy(buffer, in->memory.data() + in->pos, n);
  in->pos += n;
  return static_cast<int>(n);
}

int CloseInput(void*) { return 0; }

}  // namespace

namespace {

// The bytes of the file that `utf8` bytes of its decoded text stand for, at the ratio so far.
std::uint64_t FileBytesOf(const detail::ParseInput& in, std::uint64_t utf8) {
  return in.utf8Decoded == 0 ? 0
                             : static_cast<std::uint64_t>(static_cast<long double>(utf8) * in.rawDecoded / in.utf8Decoded);
}

// The bytes of the input the parser has had so far, and all there are; 0 of both where the input
// does not say (text made a piece at a time).
std::pair<std::uint64_t, std::uint64_t> InputProgress(const detail::ParseInput& in) {
  if (in.file != nullptr && in.decoding) return {FileBytesOf(in, in.utf8Handed), std::max(in.total, in.file->Size())};
  if (in.file != nullptr) return {in.file->Size() - (in.filled - in.handed), std::max(in.total, in.file->Size())};
  if (in.pieces != nullptr) return {0, 0};
  return {in.pos, in.memory.size()};
}

}  // namespace

void detail::ArenaGrew(std::size_t held) {
  ParseState* st = Parsing().Get();
  if (st == nullptr || st->failed || st->memoryShort || st->input == nullptr) return;
  auto [parsed, total] = InputProgress(*st->input);
  // What the parser has taken in, rather than what was read ahead for it.
  if (const long consumed = xmlByteConsumed(st->ctxt); consumed > 0)
    parsed = st->input->decoding ? FileBytesOf(*st->input, static_cast<std::uint64_t>(consumed))
                                 : static_cast<std::uint64_t>(consumed);
  const std::uint64_t needed = detail::MemoryStillNeeded(held, parsed, total);
  const os::MemoryRoom room = os::MemoryLeft();
  if (room.bytes >= needed) return;
  // The parser is stopped at its next callback: inside an allocation it still uses its input.
  st->memoryShort = true;
  st->needed = needed;
  st->room = room;
}


namespace {

// What xmlCtxtReadIO does, but for the encoding: the input is UTF-8 from its first byte, so that the
// parser neither guesses another from the first bytes nor switches to the one declared.
xmlDocPtr ReadDocument(xmlParserCtxtPtr ctxt, detail::ParseInput& input, const char* url, int options) {
  xmlCtxtReset(ctxt);
  xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateIO(ReadInput, CloseInput, &input, XML_CHAR_ENCODING_NONE);
  if (buffer == nullptr) return nullptr;
  xmlParserInputPtr stream = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
  if (stream == nullptr) {
    xmlFreeParserInputBuffer(buffer);
    return nullptr;
  }
  inputPush(ctxt, stream);
  xmlCtxtUseOptions(ctxt, options);
  ctxt->encoding = xmlStrdup(BAD_CAST "UTF-8");
  if (url != nullptr && ctxt->input != nullptr && ctxt->input->filename == nullptr)
    ctxt->input->filename = reinterpret_cast<char*>(xmlStrdup(BAD_CAST url));
  xmlParseDocument(ctxt);
  xmlDocPtr doc = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  if (!ctxt->wellFormed && !ctxt->recovery && doc != nullptr) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  return doc;
}

// A file that declares an encoding the library has no table for: the parser's error for it, at the
// end of the name in the declaration.
ParseErrorRecord UnsupportedEncoding(const detail::ParseInput& input) {
  xmlError e{};
  e.domain = XML_FROM_PARSER;
  e.code = XML_ERR_UNSUPPORTED_ENCODING;
  e.level = XML_ERR_FATAL;
  e.line = 1;
  const std::string_view head = input.head != nullptr ? std::string_view(*input.head) : std::string_view();
  const std::size_t at = head.find(input.reading.name);
  e.int2 = at == std::string_view::npos ? 1 : static_cast<int>(at + input.reading.name.size() + 2);
  return detail::MapParseError(e);
}

}  // namespace

bool Document::Impl::Parse(detail::ParseInput& input, const char* url, bool utf8, Whitespace ws) {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) throw Error("Не удалось создать анализатор XML");
  auto nodes = std::make_unique<detail::NodeArena>();
  detail::NameCounts names;
  ParseState st;
  st.ctxt = ctxt;
  st.input = &input;
  st.arena = nodes.get();
  st.elements = &names;
  ctxt->_private = &st;
  ctxt->sax->serror = OnParseError;
  ctxt->sax->internalSubset = OnInternalSubset;
  ctxt->sax->externalSubset = nullptr;
  ctxt->sax->resolveEntity = OnResolveEntity;
  ctxt->sax->startElementNs = OnStartElementNs;
  ctxt->sax->endElementNs = OnEndElementNs;
  ctxt->sax->characters = OnCharacters;
  if (ctxt->sax->ignorableWhitespace == xmlSAX2Characters) ctxt->sax->ignorableWhitespace = OnCharacters;
  ctxt->sax->cdataBlock = OnCData;
  ctxt->sax->comment = OnComment;
  ctxt->sax->processingInstruction = OnProcessingInstruction;

  // Text in memory is UTF-8 whatever its declaration says.
  // Reports are only read, never edited, so short texts may live inside their nodes (fewer
  // allocations on large reports).
  // The parser is handed UTF-8 alone (a file's bytes are decoded as they are read): the encoding
  // a declaration names is never looked up among libxml2's converters, which the environment or a
  // host can change.
  (void)utf8;
  int options = XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_COMPACT | XML_PARSE_IGNORE_ENC;
  if (ws != Whitespace::Keep) options |= XML_PARSE_NOBLANKS;
  xmlDocPtr parsed;
  {
    detail::ErrorCapture capture(OnParseError, ctxt);
    struct Running {
      ParseState* previous = Parsing().Get();
      explicit Running(ParseState* st) { Parsing().Set(st); }
      ~Running() { Parsing().Set(previous); }
    } running(&st);
    parsed = ReadDocument(ctxt, input, url, options);
  }
  // Memory that ran short after the last callback ends the parse all the same.
  if (st.memoryShort && !st.failed && ctxt->input != nullptr) {
    st.failed = true;
    st.first.line = ctxt->input->line;
    st.first.linepos = ColumnOf(&st, ctxt->input);
  }
  const bool ok = parsed != nullptr && ctxt->wellFormed && !st.failed && input.error == 0 &&
                  xmlDocGetRootElement(parsed) != nullptr;
  xmlFreeParserCtxt(ctxt);
  // An error raised inside a node callback left its texts in the arena.
  xmlResetLastError();
  if (!ok) {
    const std::uint64_t held = nodes->Used();
    if (parsed != nullptr) xmlFreeDoc(parsed);
    if (st.outOfMemory) {
      // The tree is gone by now: the record has the room it needs.
      nodes.reset();
      detail::ReleaseSpareChunks();
      // An allocation refused under an address-space limit was refused by it, whatever is left now.
      const os::MemoryRoom space = os::AddressSpaceRoom();
      const os::MemoryRoom room = space.limit != 0 ? space : os::MemoryLeft();
      const auto [read, total] = InputProgress(input);
      const ParseErrorRecord where = st.first;
      st.first = detail::MemoryShortError(std::max(detail::MemoryStillNeeded(held, read, total), room.bytes + 1), room);
      st.first.line = where.line;
      st.first.linepos = where.linepos;
    } else if (st.memoryShort) {
      const ParseErrorRecord where = st.first;
      st.first = detail::MemoryShortError(st.needed, st.room);
      st.first.line = where.line;
      st.first.linepos = where.linepos;
    }
    error = input.reading.kind == detail::Reading::Kind::Unknown ? UnsupportedEncoding(input)
            : input.error != 0                                     ? detail::IoError(input.error)
            : st.failed                                            ? st.first
                                                                   : detail::GenericParseError();
    return false;
  }

  doc = parsed;
  arena = std::move(nodes);
  elements = std::move(names);
  namespaced = st.namespaced;
  doc->_private = this;
  // The tree holds UTF-8 whatever the file declared; serialise it as such.
  if (doc->encoding != nullptr) xmlFree(const_cast<xmlChar*>(doc->encoding));
  doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
  if (ws == Whitespace::Drop) DropBlankText(reinterpret_cast<xmlNodePtr>(doc));
  return true;
}

namespace {

struct XPathFailure {
  std::string message;
};

void OnXPathError(void* ctx, xmlErrorPtr err) {
  auto* f = static_cast<XPathFailure*>(ctx);
  if (f != nullptr && f->message.empty() && err != nullptr && err->message != nullptr) {
    f->message = err->message;
    while (!f->message.empty() && (f->message.back() == '\n' || f->message.back() == ' ')) f->message.pop_back();
  }
}

}  // namespace

namespace {

// libxml2's expression parser takes only an ASCII letter as the first name of an absolute path
// ("/Отчет[1]" fails, "//Отчет[1]" works), while its fast path for plain paths has no such
// limit. A step after "/" written as "child::Отчет" means the same and parses everywhere.
std::string SpellAbsoluteSteps(std::string_view expr) {
  std::string out;
  out.reserve(expr.size() + 16);
  char quote = 0;
  for (std::size_t i = 0; i < expr.size(); ++i) {
    const char c = expr[i];
    out += c;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '/' && i + 1 < expr.size() && static_cast<unsigned char>(expr[i + 1]) >= 0x80) {
      out += "child::";
    }
  }
  return out;
}

}  // namespace

xmlXPathObjectPtr Document::Impl::Evaluate(xmlNodePtr context, std::string_view expr) {
  if (doc == nullptr) throw Error("Документ XML не загружен");
  if (xpath == nullptr) {
    xmlXPathOrderDocElems(doc);  // speeds up document-order sorting of large selections
    xpath = xmlXPathNewContext(doc);
    if (xpath == nullptr) throw Error("Не удалось создать контекст XPath");
    xmlXPathContextSetCache(xpath, 1, -1, 0);
    xpath->error = OnXPathError;
  }
  XPathFailure failure;
  xpath->userData = &failure;
  struct Unhook {
    xmlXPathContextPtr c;
    ~Unhook() { c->userData = nullptr; }
  } unhook{xpath};

  xmlXPathCompExprPtr comp;
  if (auto it = compiled.find(expr); it != compiled.end()) {
    comp = it->second;
  } else {
    const std::string text(expr);
    comp = xmlXPathCtxtCompile(xpath, BAD_CAST SpellAbsoluteSteps(text).c_str());
    if (comp == nullptr) throw Error("Ошибка в выражении XPath \"" + text + "\": " + failure.message);
    compiled.emplace(text, comp);
  }
  xpath->node = context;
  xmlXPathObjectPtr result = xmlXPathCompiledEval(comp, xpath);
  if (result == nullptr) {
    throw Error("Не удалось вычислить выражение XPath \"" + std::string(expr) + "\": " + failure.message);
  }
  return result;
}

namespace {

Document::Impl* ImplOf(const xmlNode* n) {
  auto* impl = (n != nullptr && n->doc != nullptr) ? static_cast<Document::Impl*>(n->doc->_private) : nullptr;
  if (impl == nullptr) throw Error("Узел не принадлежит загруженному документу XML");
  return impl;
}

struct ObjectGuard {
  xmlXPathObjectPtr obj;
  ~ObjectGuard() { xmlXPathFreeObject(obj); }
};

xmlNodeSetPtr NodeSetOf(xmlXPathObjectPtr obj, std::string_view expr) {
  if (obj->type != XPATH_NODESET) {
    throw Error("Выражение XPath \"" + std::string(expr) + "\" не возвращает узлы");
  }
  return obj->nodesetval;
}

bool Wrappable(const xmlNode* n) { return n != nullptr && n->type != XML_NAMESPACE_DECL; }

// A relative path of plain element names ("a/b/c") selects, in document order, the elements with
// those names and no namespace along the child axis. The checkers ask such paths of every
// document they read; walking the children answers them without the expression engine.
bool IsPlainStep(std::string_view step) {
  if (step.empty() || step == "." || step == "..") return false;
  const auto first = static_cast<unsigned char>(step[0]);
  if ((first >= '0' && first <= '9') || first == '-' || first == '.') return false;
  for (const char c : step) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' ||
        c == '-' || c == '.')
      continue;
    return false;
  }
  return true;
}

// Paths are asked per row of large reports: their steps are held in place, not on the heap. A
// deeper path goes to the expression engine, which answers it the same.
constexpr std::size_t kMaxPlainSteps = 12;

bool SplitPlainPath(std::string_view expr, std::array<std::string_view, kMaxPlainSteps>& steps, std::size_t& count) {
  if (expr.empty() || expr.front() == '/' || expr.back() == '/') return false;
  count = 0;
  std::size_t from = 0;
  while (from <= expr.size()) {
    const std::size_t to = std::min(expr.find('/', from), expr.size());
    const std::string_view step = expr.substr(from, to - from);
    if (count == kMaxPlainSteps || !IsPlainStep(step)) return false;
    steps[count++] = step;
    from = to + 1;
  }
  return true;
}

// A step's name, and the same as the document's dictionary holds it when it has one: the parser
// keeps every element name there, so names compare by address.
struct Step {
  std::string_view name;
  const xmlChar* interned = nullptr;
};


bool IsNamed(const xmlNode* n, const Step& step) {
  if (n->type != XML_ELEMENT_NODE || n->ns != nullptr) return false;
  if (step.interned != nullptr) return n->name == step.interned;
  return detail::NameIs(n->name, step.name);
}

// Calls `found` for each match in document order until it returns false; false when stopped.
template <class Found>
bool WalkPlainPath(const xmlNode* context, std::span<const Step> steps, std::size_t depth,
                   Found& found) {
  for (xmlNodePtr c = context->children; c != nullptr; c = c->next) {
    if (!IsNamed(c, steps[depth])) continue;
    if (depth + 1 == steps.size()) {
      if (!found(c)) return false;
    } else if (!WalkPlainPath(c, steps, depth + 1, found)) {
      return false;
    }
  }
  return true;
}

bool HasPlainChildren(const xmlNode* context) {
  return context != nullptr && (context->type == XML_ELEMENT_NODE || context->type == XML_DOCUMENT_NODE);
}

// A path of plain names: relative ("a/b"), absolute ("/a/b") or from anywhere ("//a/b").
struct PlainPath {
  enum Kind { Relative, Absolute, Anywhere } kind = Relative;
  std::array<std::string_view, kMaxPlainSteps> steps;
  std::size_t count = 0;
};

bool ParsePlainPath(std::string_view expr, PlainPath& path) {
  if (expr.starts_with("//")) {
    path.kind = PlainPath::Anywhere;
    expr.remove_prefix(2);
  } else if (expr.starts_with("/")) {
    path.kind = PlainPath::Absolute;
    expr.remove_prefix(1);
  }
  return SplitPlainPath(expr, path.steps, path.count);
}

// "//a/b/c": every element, in document order, whose own name and those of its parents read the
// steps backwards.
template <class Found>
void WalkAnywhere(xmlDocPtr doc, std::span<const Step> steps, Found& found) {
  const std::size_t last = steps.size() - 1;
  xmlNodePtr n = doc->children;
  while (n != nullptr) {
    if (IsNamed(n, steps[last])) {
      const xmlNode* up = n;
      std::size_t k = last;
      while (k > 0 && up->parent != nullptr && IsNamed(up->parent, steps[k - 1])) {
        up = up->parent;
        --k;
      }
      if (k == 0 && !found(n)) return;
    }
    if (n->type == XML_ELEMENT_NODE && n->children != nullptr) {
      n = n->children;
      continue;
    }
    while (n != nullptr && n->next == nullptr) {
      n = n->parent;
      if (n == nullptr || n->type == XML_DOCUMENT_NODE) return;
    }
    n = n->next;
  }
}

// Answers a plain path by walking the tree; false when the expression is no plain path.
template <class Found>
bool WalkPlain(xmlNodePtr context, std::string_view expr, Found& found) {
  PlainPath path;
  if (context == nullptr || !ParsePlainPath(expr, path)) return false;
  if (path.kind == PlainPath::Relative ? !HasPlainChildren(context) : context->doc == nullptr) return false;
  std::array<Step, kMaxPlainSteps> held;
  const std::span<const Step> steps(held.data(), path.count);
  xmlDictPtr dict = context->doc != nullptr ? context->doc->dict : nullptr;
  for (std::size_t i = 0; i < path.count; ++i) {
    Step& step = held[i];
    step.name = path.steps[i];
    if (dict != nullptr) {
      step.interned =
          xmlDictExists(dict, reinterpret_cast<const xmlChar*>(step.name.data()), static_cast<int>(step.name.size()));
      if (step.interned == nullptr) return true;  // no element of the document has that name
    }
  }
  if (path.kind == PlainPath::Relative) {
    WalkPlainPath(context, steps, 0, found);
  } else if (path.kind == PlainPath::Absolute) {
    WalkPlainPath(reinterpret_cast<xmlNodePtr>(context->doc), steps, 0, found);
  } else {
    WalkAnywhere(context->doc, steps, found);
  }
  return true;
}

// "p | q | ...", every part a plain path: the parts' nodes, once each, in document order.
bool WalkPlainUnion(xmlNodePtr context, std::string_view expr, std::vector<xmlNodePtr>& out) {
  if (expr.find('|') == std::string_view::npos) return false;
  auto all = [&out](xmlNodePtr n) {
    out.push_back(n);
    return true;
  };
  std::size_t from = 0;
  while (from <= expr.size()) {
    const std::size_t to = std::min(expr.find('|', from), expr.size());
    std::string_view part = expr.substr(from, to - from);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!WalkPlain(context, part, all)) {
      out.clear();
      return false;
    }
    from = to + 1;
  }
  std::sort(out.begin(), out.end(), [](xmlNodePtr a, xmlNodePtr b) { return xmlXPathCmpNodes(a, b) == 1; });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

NodeList Select(Document::Impl* impl, xmlNodePtr context, std::string_view expr) {
  if (std::vector<xmlNodePtr> nodes; WalkPlainUnion(context, expr, nodes)) return NodeList(nodes.begin(), nodes.end());
  {
    NodeList out;
    auto all = [&out](xmlNodePtr n) {
      out.emplace_back(n);
      return true;
    };
    if (WalkPlain(context, expr, all)) return out;
  }
  ObjectGuard g{impl->Evaluate(context, expr)};
  NodeList out;
  if (xmlNodeSetPtr set = NodeSetOf(g.obj, expr)) {
    out.reserve(static_cast<std::size_t>(set->nodeNr));
    for (int i = 0; i < set->nodeNr; ++i) {
      if (Wrappable(set->nodeTab[i])) out.emplace_back(set->nodeTab[i]);
    }
  }
  return out;
}

Node SelectOne(Document::Impl* impl, xmlNodePtr context, std::string_view expr) {
  if (std::vector<xmlNodePtr> nodes; WalkPlainUnion(context, expr, nodes)) return nodes.empty() ? Node() : Node(nodes[0]);
  xmlNodePtr first = nullptr;
  auto one = [&first](xmlNodePtr n) {
    first = n;
    return false;
  };
  if (WalkPlain(context, expr, one)) return Node(first);
  ObjectGuard g{impl->Evaluate(context, expr)};
  if (xmlNodeSetPtr set = NodeSetOf(g.obj, expr)) {
    for (int i = 0; i < set->nodeNr; ++i) {
      if (Wrappable(set->nodeTab[i])) return Node(set->nodeTab[i]);
    }
  }
  return Node();
}

std::size_t CountOf(Document::Impl* impl, xmlNodePtr context, std::string_view expr) {
  if (std::vector<xmlNodePtr> nodes; WalkPlainUnion(context, expr, nodes)) return nodes.size();
  std::size_t n = 0;
  auto count = [&n](xmlNodePtr) {
    ++n;
    return true;
  };
  if (WalkPlain(context, expr, count)) return n;
  ObjectGuard g{impl->Evaluate(context, expr)};
  xmlNodeSetPtr set = NodeSetOf(g.obj, expr);
  return set == nullptr ? 0 : static_cast<std::size_t>(set->nodeNr);
}

std::string Take(xmlChar* s) {
  if (s == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(s));
  xmlFree(s);
  return out;
}

int AppendOutput(void* ctx, const char* buffer, int len) {
  static_cast<std::string*>(ctx)->append(buffer, static_cast<std::size_t>(len));
  return len;
}

std::string Serialise(xmlNodePtr node, bool declaration) {
  std::string out;
  int options = XML_SAVE_AS_XML;
  if (!declaration) options |= XML_SAVE_NO_DECL;
  xmlSaveCtxtPtr save = xmlSaveToIO(AppendOutput, nullptr, &out, "UTF-8", options);
  if (save == nullptr) throw Error("Не удалось записать XML");
  if (node->type == XML_DOCUMENT_NODE) {
    xmlSaveDoc(save, reinterpret_cast<xmlDocPtr>(node));
  } else {
    xmlSaveTree(save, node);
  }
  xmlSaveClose(save);
  if (node->type == XML_ATTRIBUTE_NODE && !out.empty() && out.front() == ' ') out.erase(0, 1);
  return out;
}

}  // namespace

// --- Node ---

NodeKind Node::Kind() const {
  if (node_ == nullptr) return NodeKind::None;
  switch (node_->type) {
    case XML_ELEMENT_NODE: return NodeKind::Element;
    case XML_ATTRIBUTE_NODE: return NodeKind::Attribute;
    case XML_TEXT_NODE: return NodeKind::Text;
    case XML_CDATA_SECTION_NODE: return NodeKind::CData;
    case XML_COMMENT_NODE: return NodeKind::Comment;
    case XML_PI_NODE: return NodeKind::ProcessingInstruction;
    case XML_DOCUMENT_NODE: return NodeKind::Document;
    default: return NodeKind::Other;
  }
}

std::string Node::Name() const {
  if (node_ == nullptr) return {};
  switch (node_->type) {
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE: return "#document";
    default: break;
  }
  std::string name;
  if ((node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE) && node_->ns != nullptr &&
      node_->ns->prefix != nullptr) {
    name = reinterpret_cast<const char*>(node_->ns->prefix);
    name += ':';
  }
  if (node_->name != nullptr) name += reinterpret_cast<const char*>(node_->name);
  return name;
}

std::string Node::Text() const {
  if (node_ == nullptr) return {};
  // An element that holds one text node, as most report elements do: its text without a buffer.
  if (node_->type == XML_ELEMENT_NODE) {
    const xmlNode* only = node_->children;
    if (only == nullptr) return {};
    if (only->next == nullptr && only->type == XML_TEXT_NODE && only->content != nullptr)
      return reinterpret_cast<const char*>(only->content);
  }
  return Take(xmlNodeGetContent(node_));
}

std::string Node::Attr(std::string_view name) const {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE) return {};
  const std::string key(name);
  return Take(xmlGetProp(node_, BAD_CAST key.c_str()));
}

bool Node::HasAttr(std::string_view name) const {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE) return false;
  const std::string key(name);
  return xmlHasProp(node_, BAD_CAST key.c_str()) != nullptr;
}

bool Node::IsElement(std::string_view qualifiedName) const { return detail::ElementIs(node_, qualifiedName); }

std::string_view Node::LocalName() const {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE || node_->name == nullptr) return {};
  return reinterpret_cast<const char*>(node_->name);
}

std::string_view Node::Prefix() const {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE || node_->ns == nullptr || node_->ns->prefix == nullptr)
    return {};
  return reinterpret_cast<const char*>(node_->ns->prefix);
}

std::string_view Node::TextContent() const {
  if (node_ == nullptr || node_->type != XML_TEXT_NODE || node_->content == nullptr) return {};
  return reinterpret_cast<const char*>(node_->content);
}

NodeList Node::Children() const {
  NodeList out;
  if (node_ == nullptr || node_->type == XML_ATTRIBUTE_NODE) return out;
  for (xmlNodePtr c = node_->children; c != nullptr; c = c->next) out.emplace_back(c);
  return out;
}

Node Node::FirstChild() const {
  if (node_ == nullptr || node_->type == XML_ATTRIBUTE_NODE) return Node();
  return Node(node_->children);
}

Node Node::NextSibling() const {
  if (node_ == nullptr || node_->type == XML_ATTRIBUTE_NODE) return Node();
  return Node(node_->next);
}

Node Node::ChildNamed(std::string_view name) const {
  if (node_ == nullptr || node_->type == XML_ATTRIBUTE_NODE) return Node();
  const Step step{name};
  for (xmlNodePtr c = node_->children; c != nullptr; c = c->next)
    if (xml::IsNamed(c, step)) return Node(c);
  return Node();
}

Node Node::Parent() const {
  if (node_ == nullptr || node_->parent == nullptr) return Node();
  return Node(node_->parent);
}

int Node::Line() const {
  if (node_ == nullptr) return 0;
  const xmlNode* n = node_->type == XML_ATTRIBUTE_NODE ? node_->parent : node_;
  if (n != nullptr && n->type == XML_ELEMENT_NODE) {
    if (const int line = detail::ElementPosition(n).line; line > 0) return line;
  }
  const long line = xmlGetLineNo(n);
  return line > 0 ? static_cast<int>(line) : 0;
}

int Node::Column() const {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE) return 0;
  return detail::ElementPosition(node_).column;
}

NodeList Node::SelectNodes(std::string_view xpath) const {
  if (node_ == nullptr) return {};
  return Select(ImplOf(node_), node_, xpath);
}

Node Node::SelectSingleNode(std::string_view xpath) const {
  if (node_ == nullptr) return Node();
  return SelectOne(ImplOf(node_), node_, xpath);
}

std::size_t Node::Count(std::string_view xpath) const {
  if (node_ == nullptr) return 0;
  return CountOf(ImplOf(node_), node_, xpath);
}

std::string Node::Xml() const {
  if (node_ == nullptr) return {};
  return Serialise(node_, false);
}

// --- Document ---

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

namespace {

// The error's line quoted, and its place given as a reader counts it.
void QuoteParseError(ParseErrorRecord& error, const detail::SourceText& source) {
  detail::Place place{error.line, error.linepos};
  error.srcText = source.Line(place);
  error.line = place.line;
  error.linepos = place.column;
}

// A document read through a descriptor it keeps; `url` names it (a stylesheet's includes are found
// beside it), or nothing.
bool LoadDescriptor(Document::Impl& impl, int fd, int openError, Whitespace ws, const char* url) {
  detail::EnsureInit();
  impl.Reset();
  if (fd < 0) {
    impl.readError = openError != 0 ? openError : EBADF;
    impl.error = detail::IoError(impl.readError);
    return false;
  }
  auto file = std::make_shared<detail::OpenedFile>(fd);
  std::string head;
  detail::ParseInput input;
  input.file = file.get();
  input.head = &head;
  if (struct stat st {}; ::fstat(fd, &st) == 0) input.total = static_cast<std::uint64_t>(st.st_size);
  const bool ok = impl.Parse(input, url, false, ws);
  input.buffer.reset();
  impl.source = detail::SourceText::OfFile(std::move(file), input.reading);
  impl.sourceHead = std::move(head);
  impl.sourceAmpersand = input.ampersand;
  impl.readError = input.error;
  if (!ok && input.error == 0 && impl.error.errorCode != kOutOfMemoryCode) {
    if (auto none = detail::NoXmlError(impl.sourceHead, input.total)) {
      impl.error = std::move(*none);
      return false;
    }
    try {
      QuoteParseError(impl.error, impl.source);
    } catch (const Error&) {  // the file changed since: its line is not the one parsed
    }
  }
  return ok;
}

}  // namespace

bool Document::LoadFile(const std::string& path, Whitespace ws) {
  const int fd = os::OpenRegularFile(path, kMaxFileBytes);
  return LoadDescriptor(*impl_, fd, fd < 0 ? errno : 0, ws, path.c_str());
}

bool Document::LoadOpened(int fd, int openError, Whitespace ws) {
  return LoadDescriptor(*impl_, fd, openError, ws, nullptr);
}

bool Document::LoadXmlPieces(const std::function<bool(std::string&)>& next, Whitespace ws) {
  detail::EnsureInit();
  impl_->Reset();
  detail::ParseInput input;
  input.pieces = &next;
  // An exception of `next` cannot cross the parser: it is held and thrown again after it.
  std::exception_ptr failure;
  const std::function<bool(std::string&)> guarded = [&](std::string& piece) {
    try {
      return next(piece);
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
  };
  input.pieces = &guarded;
  const bool ok = impl_->Parse(input, nullptr, true, ws);
  if (failure) {
    impl_->Reset();
    std::rethrow_exception(failure);
  }
  return ok;
}

bool Document::LoadXml(std::string_view text, Whitespace ws, KeepSource keep) {
  detail::EnsureInit();
  impl_->Reset();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (keep == KeepSource::Yes) impl_->source = detail::SourceText(std::string(text));
  detail::ParseInput input;
  input.memory = keep == KeepSource::Yes ? std::string_view(impl_->source.Bytes()) : text;
  const bool ok = impl_->Parse(input, nullptr, true, ws);
  if (!ok && keep == KeepSource::Yes) QuoteParseError(impl_->error, impl_->source);
  if (!ok && keep == KeepSource::No) QuoteParseError(impl_->error, detail::SourceText(std::string(text)));
  return ok;
}

bool Document::Loaded() const { return impl_->doc != nullptr; }

std::string_view Document::SourceHead() const { return impl_->sourceHead; }

ReadAs SourceReading(const Document& doc) {
  const detail::Reading& r = doc.Internal()->source.ReadAs();
  return {r.name.empty() ? std::string("UTF-8") : r.name, r.mark > 0, r.page == &text::Cp1251Page()};
}

bool Document::SourceHasAmpersand() const { return impl_->sourceAmpersand; }

bool Document::SourceUnchanged() const {
  const auto& file = impl_->source.File();
  return !file || file->Unchanged();
}

int Document::SourceDescriptor() const {
  const auto& file = impl_->source.File();
  return file ? file->Descriptor() : -1;
}

const ParseErrorRecord& Document::ParseError() const { return impl_->error; }

int Document::ReadError() const { return impl_->readError; }

Node Document::Root() const {
  if (impl_->doc == nullptr) return Node();
  return Node(xmlDocGetRootElement(impl_->doc));
}

NodeList Document::SelectNodes(std::string_view xpath) const {
  if (impl_->doc == nullptr) return {};
  return Select(impl_.get(), reinterpret_cast<xmlNodePtr>(impl_->doc), xpath);
}

Node Document::SelectSingleNode(std::string_view xpath) const {
  if (impl_->doc == nullptr) return Node();
  return SelectOne(impl_.get(), reinterpret_cast<xmlNodePtr>(impl_->doc), xpath);
}

std::size_t Document::Count(std::string_view xpath) const {
  if (impl_->doc == nullptr) return 0;
  return CountOf(impl_.get(), reinterpret_cast<xmlNodePtr>(impl_->doc), xpath);
}

std::size_t Document::ElementsNamed(std::string_view name) const {
  if (impl_->doc == nullptr || impl_->doc->dict == nullptr) return 0;
  const xmlChar* interned =
      xmlDictExists(impl_->doc->dict, reinterpret_cast<const xmlChar*>(name.data()), static_cast<int>(name.size()));
  return interned == nullptr ? 0 : impl_->elements.Of(interned);
}

std::string Document::Xml() const {
  if (impl_->doc == nullptr) return {};
  return Serialise(reinterpret_cast<xmlNodePtr>(impl_->doc), true);
}

SourcePieces::SourcePieces(const Document& doc) : file_(doc.Internal()->source.File()) {}

SourcePieces::~SourcePieces() = default;

bool SourcePieces::Next(std::string& piece) {
  if (!file_) throw FileChanged();
  if (at_ >= file_->Size()) return false;
  file_->Read(at_, at_ + (1u << 20), piece);
  at_ += piece.size();
  return true;
}

std::string EscapeText(std::string text) {
  if (text.find_first_of("&<>") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace rovlak::xml
