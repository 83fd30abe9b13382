#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/xml/internal.h"

namespace rovlak::xml {

namespace {

// libxslt reports stylesheet errors through one process-wide channel; each thread collects its
// own while a transform runs.
thread_local std::string* t_messages = nullptr;

void XsltMessage(void*, const char* format, ...) {
  if (t_messages == nullptr) return;
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  *t_messages += buf;
}

void CollectStructured(void* ctx, xmlErrorPtr err) {
  auto* text = static_cast<std::string*>(ctx);
  if (err != nullptr && err->level >= XML_ERR_ERROR && err->message != nullptr) *text += err->message;
}

void EnsureXsltInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    xsltInit();
    xsltSetGenericErrorFunc(nullptr, XsltMessage);
  });
}

struct MessageScope {
  explicit MessageScope(std::string* m) { t_messages = m; }
  ~MessageScope() { t_messages = nullptr; }
};

std::string Clean(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

namespace {

// Runs a compiled stylesheet on a tree that the transform may change; throws Error on failure.
std::string Apply(xsltStylesheetPtr style, xmlDocPtr source, std::string& messages) {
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
    result = xsltApplyStylesheetUser(style, source, nullptr, nullptr, nullptr, ctxt);
  }
  const bool ok = result != nullptr && ctxt->state == XSLT_STATE_OK;

  // The result tree goes before its text is converted: a page of many findings is large.
  xmlChar* text = nullptr;
  int length = 0;
  if (ok && xsltSaveResultToString(&text, &length, result, style) != 0) text = nullptr;
  if (result != nullptr) xmlFreeDoc(result);
  if (ctxt != nullptr) xsltFreeTransformContext(ctxt);
  if (prefs != nullptr) xsltFreeSecurityPrefs(prefs);
  if (!ok) throw Error("Ошибка преобразования XSL: " + Clean(messages));

  std::string out;
  if (text != nullptr) {
    const std::string_view bytes(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    const xmlChar* encoding = nullptr;
    XSLT_GET_IMPORT_PTR(encoding, style, encoding);
    out = encoding != nullptr ? detail::ToUtf8(bytes, reinterpret_cast<const char*>(encoding)) : std::string(bytes);
    xmlFree(text);
  }
  return out;
}

// The stylesheet as libxslt compiles it; it takes a copy of the document over.
xsltStylesheetPtr Compile(const Document& stylesheet, std::string& messages) {
  xmlDocPtr styleDoc = xmlCopyDoc(stylesheet.Internal()->doc, 1);
  if (styleDoc == nullptr) throw Error("Недостаточно памяти для таблицы стилей");
  xsltStylesheetPtr style = xsltParseStylesheetDoc(styleDoc);
  if (style == nullptr) {
    xmlFreeDoc(styleDoc);
    throw Error("Ошибка в таблице стилей XSL: " + Clean(messages));
  }
  return style;
}

// Compiled stylesheets of this process by file, compiled again when the file changes.
struct CompiledStylesheet {
  std::int64_t mtime = 0;
  std::uintmax_t size = 0;
  std::shared_ptr<xsltStylesheet> style;
};

std::shared_ptr<xsltStylesheet> CachedStylesheet(const std::string& path, std::string& messages) {
  static std::mutex mutex;
  static auto* cache = new std::map<std::string, CompiledStylesheet>;
  std::error_code ec;
  const auto stamp = std::filesystem::last_write_time(path, ec);
  const std::int64_t mtime = ec ? 0 : static_cast<std::int64_t>(stamp.time_since_epoch().count());
  const std::uintmax_t size = ec ? 0 : std::filesystem::file_size(path, ec);
  std::lock_guard lock(mutex);
  auto it = cache->find(path);
  if (!ec && it != cache->end() && it->second.mtime == mtime && it->second.size == size) return it->second.style;
  Document doc;
  doc.LoadFile(path);
  if (!doc.Loaded()) throw Error("Документ XML или таблица стилей не загружены");
  std::shared_ptr<xsltStylesheet> style(Compile(doc, messages), xsltFreeStylesheet);
  if (ec) return style;  // a file that cannot be dated is not kept
  (*cache)[path] = CompiledStylesheet{mtime, size, style};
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
    throw Error("Недостаточно памяти для документа XML");
  }
  try {
    std::string out = Apply(style, source, messages);
    xmlFreeDoc(source);
    xsltFreeStylesheet(style);
    return out;
  } catch (...) {
    xmlFreeDoc(source);
    xsltFreeStylesheet(style);
    throw;
  }
}

std::string TransformInPlace(Document& doc, const std::string& stylesheetPath) {
  detail::EnsureInit();
  EnsureXsltInit();
  std::string messages;
  MessageScope scope(&messages);
  detail::ErrorCapture capture(CollectStructured, &messages);
  const std::shared_ptr<xsltStylesheet> style = CachedStylesheet(stylesheetPath, messages);
  if (!doc.Loaded()) throw Error("Документ XML или таблица стилей не загружены");
  return Apply(style.get(), doc.Internal()->doc, messages);
}

}  // namespace rovlak::xml
