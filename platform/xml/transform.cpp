#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "platform/os/file_stamp.h"
#include "platform/os/file_systems.h"
#include "platform/os/os.h"
#include "platform/os/thread_slot.h"
#include "platform/text/text.h"
#include "platform/xml/internal.h"

namespace rovlak::xml {

namespace {

// Each transform's errors go to its thread's messages (a handler of the transform's own: libxslt's
// generic one is the process's, the host's), and whether an allocation of libxml2 or libxslt failed
// while it ran: the transform then ends as memory that ran short, not as a fault of the stylesheet.
struct Messages {
  std::string* text;
  bool noMemory = false;
};
const os::ThreadSlot<Messages>& Running() {
  static const os::ThreadSlot<Messages> slot;
  return slot;
}

void NoMemory() {
  if (Messages* m = Running().Get()) m->noMemory = true;
}

bool RanShort() {
  const Messages* m = Running().Get();
  return m != nullptr && m->noMemory;
}

void XsltMessage(void*, const char* format, ...) {
  Messages* m = Running().Get();
  if (m == nullptr) return;
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (std::strstr(buf, "malloc failed") != nullptr || std::strstr(buf, "out of memory") != nullptr) m->noMemory = true;
  *m->text += buf;
}

void CollectStructured(void* ctx, xmlErrorPtr err) {
  auto* text = static_cast<std::string*>(ctx);
  if (err != nullptr && err->code == XML_ERR_NO_MEMORY) NoMemory();
  if (err != nullptr && err->level >= XML_ERR_ERROR && err->message != nullptr) *text += err->message;
}

void EnsureXsltInit() {
  static std::once_flag once;
  std::call_once(once, [] { xsltInit(); });
}

struct MessageScope {
  explicit MessageScope(std::string* text) : messages{text} { Running().Set(&messages); }
  ~MessageScope() { Running().Set(nullptr); }
  MessageScope(const MessageScope&) = delete;
  MessageScope& operator=(const MessageScope&) = delete;
  Messages messages;
};

std::string Clean(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

namespace {

// The serialiser's output on its way to a sink; a sink's exception waits here until libxml2 has
// returned.
struct SinkOutput {
  TransformSink* sink;
  bool cp1251;
  std::string kept;  // the whole result, when it is not in windows-1251
  std::exception_ptr failure;
};

int WriteToSink(void* ctx, const char* buffer, int len) {
  auto* out = static_cast<SinkOutput*>(ctx);
  try {
    const std::string_view bytes(buffer, static_cast<std::size_t>(len));
    if (out->cp1251) out->sink->Cp1251(bytes);
    else out->kept.append(bytes);
  } catch (...) {
    out->failure = std::current_exception();
    return -1;
  }
  return len;
}

int CloseSink(void*) { return 0; }

// Runs a compiled stylesheet on a tree that the transform may change; throws Error on failure.
// The result tree goes as soon as it is written: a page of many findings is large.
void Apply(xsltStylesheetPtr style, xmlDocPtr source, std::string& messages, TransformSink& sink,
           const StringParams& params = {}) {
  xsltTransformContextPtr ctxt = xsltNewTransformContext(style, source);
  xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
  xmlDocPtr result = nullptr;
  if (ctxt != nullptr && prefs != nullptr) {
    for (xsltSecurityOption o : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                 XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK}) {
      xsltSetSecurityPrefs(prefs, o, xsltSecurityForbid);
    }
    xsltSetCtxtSecurityPrefs(prefs, ctxt);
    xsltSetTransformErrorFunc(ctxt, nullptr, XsltMessage);
    bool set = true;
    for (const auto& [name, value] : params)
      if (set) set = xsltQuoteOneUserParam(ctxt, BAD_CAST name.c_str(), BAD_CAST value.c_str()) == 0;
    if (set) result = xsltApplyStylesheetUser(style, source, nullptr, nullptr, nullptr, ctxt);
  }
  const bool ok = result != nullptr && ctxt->state == XSLT_STATE_OK;
  if (ctxt != nullptr) xsltFreeTransformContext(ctxt);
  if (prefs != nullptr) xsltFreeSecurityPrefs(prefs);
  if (!ok) {
    if (result != nullptr) xmlFreeDoc(result);
    if (RanShort()) throw std::bad_alloc();
    throw Error("Ошибка преобразования XSL: " + Clean(messages));
  }

  const xmlChar* encoding = nullptr;
  XSLT_GET_IMPORT_PTR(encoding, style, encoding);
  const std::string named = encoding != nullptr ? reinterpret_cast<const char*>(encoding) : "";
  // windows-1251 by the library's own table; any other encoding is written as UTF-8, which the
  // sink takes: no converter of the system's is looked up.
  const bool cp1251 = !named.empty() && detail::IsCp1251Name(named);
  xmlCharEncodingHandlerPtr encoder = cp1251 ? const_cast<xmlCharEncodingHandler*>(&detail::Cp1251Writer()) : nullptr;
  SinkOutput out{&sink, cp1251, {}, nullptr};
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(WriteToSink, CloseSink, &out, encoder);
  if (buffer != nullptr) {
    xsltSaveResultTo(buffer, result, style);
    xmlOutputBufferClose(buffer);
  }
  xmlFreeDoc(result);
  if (out.failure) std::rethrow_exception(out.failure);
  if (!out.cp1251) sink.Utf8(out.kept);
}

// The whole result as UTF-8.
class TextSink final : public TransformSink {
 public:
  void Cp1251(std::string_view bytes) override { cp1251_.append(bytes); }
  void Utf8(std::string_view text) override { utf8_.append(text); }
  std::string Take() { return cp1251_.empty() ? std::move(utf8_) : text::FromCp1251(cp1251_); }

 private:
  std::string cp1251_, utf8_;
};

// The stylesheet as libxslt compiles it; it takes a copy of the document over. libxslt would load
// what a stylesheet imports or includes through the process's loaders, which are the host's, and
// check it against the host's security settings: the library's stylesheets are whole in one file.
// What libxslt itself finds wrong in a stylesheet it says only on its process-wide error channel,
// which stays the host's: the reason holds what libxml2 said on this thread.
xsltStylesheetPtr Compile(const Document& stylesheet, std::string& messages) {
  const xmlNode* root = xmlDocGetRootElement(stylesheet.Internal()->doc);
  for (const xmlNode* n = root != nullptr ? root->children : nullptr; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && n->ns != nullptr && xmlStrEqual(n->ns->href, XSLT_NAMESPACE) &&
        (xmlStrEqual(n->name, BAD_CAST "import") || xmlStrEqual(n->name, BAD_CAST "include")))
      throw Error(std::string("Ошибка в таблице стилей XSL: xsl:") + reinterpret_cast<const char*>(n->name) +
                  " не поддерживается, таблица стилей должна быть в одном файле");
  }
  xmlDocPtr styleDoc = xmlCopyDoc(stylesheet.Internal()->doc, 1);
  if (styleDoc == nullptr) throw std::bad_alloc();
  xsltStylesheetPtr style = xsltParseStylesheetDoc(styleDoc);
  if (style == nullptr) {
    xmlFreeDoc(styleDoc);
    if (RanShort()) throw std::bad_alloc();
    const std::string said = Clean(messages);
    throw Error(said.empty() ? std::string("Ошибка в таблице стилей XSL") : "Ошибка в таблице стилей XSL: " + said);
  }
  return style;
}

// Compiled stylesheets of this process by file, compiled again when the file changes
// (detail::StandsAsRead).
struct CompiledStylesheet {
  Schema::Source read;
  std::shared_ptr<xsltStylesheet> style;
};

std::shared_ptr<xsltStylesheet> CachedStylesheet(const std::string& path, const FileDoor& door, std::string& messages) {
  static std::mutex mutex;
  static auto* cache = new std::map<std::string, CompiledStylesheet>;
  std::lock_guard lock(mutex);
  if (const auto it = cache->find(path); it != cache->end() && detail::StandsAsRead(door, it->second.read))
    return it->second.style;
  const struct timespec readFrom = os::ReadBegins();
  std::string refusal;
  const int fd = door.open ? door.open(path, refusal) : os::OpenRegularFile(path);
  if (fd < 0 && !refusal.empty()) throw Error("Таблица стилей " + path + " не загружена: " + refusal);
  struct stat st {};
  bool stamped = fd >= 0 && ::fstat(fd, &st) == 0;
  // Where the stamp cannot tell, the bytes are read before they are parsed: a change between the two
  // compiles again.
  const bool stampsTell = stamped && os::StampsTell(fd) && os::StampOf(st, readFrom).kept;
  std::string bytes;
  if (stamped && !stampsTell) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    stamped = copy >= 0 && os::ReadOpenedFile(copy, kMaxFileBytes, bytes) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
  }
  Document doc;
  doc.LoadOpened(fd, fd < 0 ? errno : 0);
  if (!doc.Loaded()) {
    if (doc.ParseError().errorCode == kOutOfMemoryCode) throw std::bad_alloc();
    throw Error("Документ XML или таблица стилей не загружены");
  }
  std::shared_ptr<xsltStylesheet> style(Compile(doc, messages), xsltFreeStylesheet);
  if (stamped) (*cache)[path] = CompiledStylesheet{detail::SourceRead(path, stampsTell, st, readFrom, bytes), style};
  return style;
}

}  // namespace

std::string TransformToText(const Document& doc, const Document& stylesheet) {
  detail::EnsureInit();
  EnsureXsltInit();
  if (!doc.Loaded() || !stylesheet.Loaded()) throw Error("Документ XML или таблица стилей не загружены");

  std::string messages;
  MessageScope scope(&messages);
  detail::ErrorCapture capture(CollectStructured, &messages);

  // Both are copied: the stylesheet object takes its document over, and a transform may change
  // the source tree (white-space stripping).
  xsltStylesheetPtr style = Compile(stylesheet, messages);
  xmlDocPtr source = xmlCopyDoc(doc.Internal()->doc, 1);
  if (source == nullptr) {
    xsltFreeStylesheet(style);
    throw std::bad_alloc();
  }
  try {
    TextSink out;
    Apply(style, source, messages, out);
    xmlFreeDoc(source);
    xsltFreeStylesheet(style);
    return out.Take();
  } catch (...) {
    xmlFreeDoc(source);
    xsltFreeStylesheet(style);
    throw;
  }
}

void TransformInPlace(Document& doc, const std::string& stylesheetPath, TransformSink& sink, const FileDoor& door,
                      const StringParams& params) {
  detail::EnsureInit();
  EnsureXsltInit();
  std::string messages;
  MessageScope scope(&messages);
  detail::ErrorCapture capture(CollectStructured, &messages);
  const std::shared_ptr<xsltStylesheet> style = CachedStylesheet(stylesheetPath, door, messages);
  if (!doc.Loaded()) throw Error("Документ XML или таблица стилей не загружены");
  // The result tree and the transform's own memory come from malloc: node memory kept for a next
  // document would only stand beside them at the call's peak.
  detail::ReleaseSpareChunks();
  Apply(style.get(), doc.Internal()->doc, messages, sink, params);
}

std::string TransformInPlace(Document& doc, const std::string& stylesheetPath, const FileDoor& door,
                             const StringParams& params) {
  TextSink out;
  TransformInPlace(doc, stylesheetPath, out, door, params);
  return out.Take();
}

}  // namespace rovlak::xml
