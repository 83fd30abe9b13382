#include <libxml/uri.h>
#include <libxml/xmlschemas.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <exception>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/os/os.h"
#include "platform/xml/internal.h"

namespace rovlak::xml {

namespace {

struct Messages {
  std::string text;
};

void Collect(void* ctx, xmlErrorPtr err) {
  auto* m = static_cast<Messages*>(ctx);
  if (err == nullptr || err->level < XML_ERR_ERROR || err->message == nullptr) return;
  if (!m->text.empty()) m->text += "; ";
  std::string msg = err->message;
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  m->text += msg;
}

struct Validation {
  Validation(const detail::SourceText& source, std::size_t listedPerCode)
      : quotes(source), listedPerCode(listedPerCode) {}
  detail::LineQuotes quotes;
  std::size_t listedPerCode;
  ValidationErrors errors;
  std::vector<std::pair<std::int32_t, std::size_t>> listed;  // per code; the codes are few
  const void* lastFacetNode = nullptr;  // node of the last facet error, to drop its echo
  // What an error's record raised (its source line no longer the one parsed): it cannot cross the
  // validator, so it is thrown again after it.
  std::exception_ptr failure;

  // Whether one more error of `code` is listed; counts it among the unlisted otherwise.
  bool Lists(std::int32_t code, const detail::Position& at) {
    auto seen = std::find_if(listed.begin(), listed.end(), [code](const auto& c) { return c.first == code; });
    if (seen == listed.end()) seen = listed.insert(listed.end(), {code, 0});
    if (seen->second < listedPerCode) {
      ++seen->second;
      return true;
    }
    auto& unlisted = errors.unlisted;
    auto more = std::find_if(unlisted.begin(), unlisted.end(), [code](const auto& u) { return u.code == code; });
    if (more == unlisted.end()) {
      detail::Place first{at.line, at.column};
      quotes.ToReader(first);
      more = unlisted.insert(unlisted.end(), {code, 0, first.line, first.column});
    }
    ++more->count;
    return false;
  }
};

detail::Position PositionOf(const xmlError& err) {
  const auto* node = static_cast<const xmlNode*>(err.node);
  const xmlNode* element = (node != nullptr && node->type == XML_ATTRIBUTE_NODE) ? node->parent : node;
  if (element == nullptr || element->type != XML_ELEMENT_NODE) return {err.line, err.int2};
  detail::Position p = detail::ElementPosition(element);
  if (p.line == 0) p.line = static_cast<int>(xmlGetLineNo(element));
  return p;
}

void RecordValidationError(Validation* v, xmlErrorPtr err) {
  // A value that breaks a facet may be reported a second time as "not a valid value of its type".
  if (detail::IsValueError(err->code) && err->node != nullptr && err->node == v->lastFacetNode) return;
  v->lastFacetNode = (detail::IsFacetOrValueError(err->code) && !detail::IsValueError(err->code)) ? err->node : nullptr;

  const detail::Position at = PositionOf(*err);
  if (!v->Lists(detail::ValidationCode(*err), at)) return;
  detail::MappedValidation mapped = detail::MapValidationError(*err);
  ValidationError out;
  out.code = mapped.code;
  out.reason = std::move(mapped.reason);
  const auto* node = static_cast<const xmlNode*>(err->node);
  out.xpath = detail::NodePath(node);
  if (!mapped.attribute.empty() && node != nullptr && node->type == XML_ELEMENT_NODE) out.xpath += "/@" + mapped.attribute;
  detail::Place place{at.line, at.column};
  out.srcText = v->quotes.Quote(place);
  out.line = place.line;
  out.column = place.column;
  v->errors.listed.push_back(std::move(out));
}

void OnValidationError(void* ctx, xmlErrorPtr err) {
  auto* v = static_cast<Validation*>(ctx);
  if (err == nullptr || err->level < XML_ERR_ERROR || v->failure) return;
  try {
    RecordValidationError(v, err);
  } catch (...) {
    v->failure = std::current_exception();
  }
}

}  // namespace

namespace {

constexpr char kXsd[] = "http://www.w3.org/2001/XMLSchema";

struct FreeDoc {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using OwnedDoc = std::unique_ptr<xmlDoc, FreeDoc>;

bool IsXsd(const xmlNode* n, const char* localName) {
  return n->type == XML_ELEMENT_NODE && n->ns != nullptr && xmlStrEqual(n->ns->href, BAD_CAST kXsd) &&
         xmlStrEqual(n->name, BAD_CAST localName);
}

std::string Attribute(const xmlNode* n, const char* name) {
  xmlChar* value = xmlGetNoNsProp(n, BAD_CAST name);
  std::string s = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return s;
}

bool HasNetworkScheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;  // "C:" is a drive, not a scheme
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme != "file";
}

// Why a schema document, or one it includes, cannot be made part of the one compiled.
struct Refused {
  explicit Refused(std::string why) : reason(std::move(why)) {}
  std::string reason;
};

// libxml2 2.9 loads a schema's includes through the one entity loader of the process, which is the
// host's. So the library reads every schema document itself and hands libxml2 one document with the
// includes' components in it: libxml2 loads nothing, and no setting of the host's is touched.
class SchemaDocuments {
 public:
  explicit SchemaDocuments(const std::string& path)
      : mainPath_(path), main_(Read(path)), root_(xmlDocGetRootElement(main_.get())) {
    if (root_ == nullptr || !IsXsd(root_, "schema")) throw Refused("это не схема XML");
    Expand(root_, path);
  }
  xmlDoc* Take() { return main_.release(); }

 private:
  OwnedDoc Read(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !seen_.insert({st.st_dev, st.st_ino}).second) return nullptr;
    std::string bytes;
    if (const int err = os::ReadRegularFile(path, INT_MAX, bytes); err != 0)
      throw Refused(Of(path, os::ErrorText(err)));
    // Neither a document type's subset nor an entity is loaded: no option asks for them.
    OwnedDoc doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), path.c_str(), nullptr,
                               XML_PARSE_NONET | XML_PARSE_BIG_LINES));
    if (doc == nullptr) throw Refused(Of(path, "это не документ XML"));
    return doc;
  }

  // The reason, naming the document when it is an included one.
  std::string Of(const std::string& path, const std::string& reason) const {
    if (path == mainPath_) return reason;
    return "включаемая схема \"" + path + "\"" + (reason.empty() ? "" : ": " + reason);
  }

  // What the schemaLocation of a schema document at `from` names: a file, never a network's.
  static std::string Located(const std::string& location, const std::string& from) {
    if (HasNetworkScheme(location)) throw Refused("схема \"" + location + "\" не загружается из сети");
    std::string path = location;
    if (path.rfind("file://", 0) == 0) path.erase(0, 7);
    else if (path.rfind("file:", 0) == 0) path.erase(0, 5);
    if (path.empty() || path[0] != '/') {
      const std::string folder = os::ExtractFileDir(from);
      if (!folder.empty()) path = (folder == "/" ? "" : folder) + "/" + path;
    }
    // As libxml2 opens a file: by the name as written, else with its %-escapes decoded.
    if (os::PathExists(path)) return path;
    char* unescaped = xmlURIUnescapeString(path.c_str(), 0, nullptr);
    if (unescaped == nullptr) throw std::bad_alloc();
    std::string decoded = unescaped;
    xmlFree(unescaped);
    return decoded;
  }

  // The includes of `root` (the main document's or an included one's), each replaced by the
  // components of the document it names, which are appended to the main document.
  void Expand(xmlNode* root, const std::string& path) {
    for (xmlNode* n = root->children; n != nullptr;) {
      xmlNode* next = n->next;
      if (IsXsd(n, "redefine") || (IsXsd(n, "import") && xmlHasProp(n, BAD_CAST "schemaLocation") != nullptr)) {
        throw Refused(Of(path, std::string("xs:") + reinterpret_cast<const char*>(n->name) +
                                   " со schemaLocation не поддерживается: схема загружает только xs:include"));
      }
      if (IsXsd(n, "include")) {
        const std::string location = Located(Attribute(n, "schemaLocation"), path);
        if (root == root_) {
          xmlUnlinkNode(n);
          xmlFreeNode(n);
        }
        Include(location);
      } else if (root != root_ && n->type == XML_ELEMENT_NODE) {
        Adopt(n);
      }
      n = next;
    }
  }

  void Include(const std::string& path) {
    OwnedDoc doc = Read(path);
    if (doc == nullptr) return;  // included already, or the main document itself
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr || !IsXsd(root, "schema")) throw Refused(Of(path, "это не схема XML"));
    // A component keeps the meaning it had only where its document's defaults are the main one's.
    const bool qualifiedNames = !Attribute(root_, "targetNamespace").empty();
    for (const char* name : {"targetNamespace", "blockDefault", "finalDefault", "elementFormDefault", "attributeFormDefault"}) {
      if (!qualifiedNames && std::string_view(name).ends_with("FormDefault")) continue;
      if (Attribute(root, name) != Attribute(root_, name))
        throw Refused(Of(path, std::string("значение ") + name + " другое, чем у включающей схемы"));
    }
    if (xmlSearchNs(doc.get(), root, nullptr) == nullptr && xmlSearchNs(main_.get(), root_, nullptr) != nullptr)
      throw Refused(Of(path, "пространство имен по умолчанию другое, чем у включающей схемы"));
    Expand(root, path);
  }

  // A top-level element of an included document, copied to the end of the main one (an import of a
  // namespace alone, among the main document's imports).
  void Adopt(xmlNode* n) {
    xmlNode* copy = xmlDocCopyNode(n, main_.get(), 1);
    if (copy == nullptr) throw std::bad_alloc();
    // Its QName values ("xs:string") name the prefixes in force where it stood: it declares them itself.
    if (xmlNsPtr* inScope = xmlGetNsList(n->doc, n)) {
      for (xmlNsPtr* ns = inScope; *ns != nullptr; ++ns) {
        bool declared = false;
        for (xmlNs* d = copy->nsDef; d != nullptr && !declared; d = d->next) declared = xmlStrEqual(d->prefix, (*ns)->prefix);
        if (!declared) xmlNewNs(copy, (*ns)->href, (*ns)->prefix);
      }
      xmlFree(inScope);
    }
    xmlNode* before = nullptr;
    if (IsXsd(n, "import")) {
      for (xmlNode* c = root_->children; c != nullptr && before == nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE && !IsXsd(c, "import") && !IsXsd(c, "annotation")) before = c;
    }
    if ((before != nullptr ? xmlAddPrevSibling(before, copy) : xmlAddChild(root_, copy)) == nullptr) {
      xmlFreeNode(copy);
      throw std::bad_alloc();
    }
  }

  const std::string mainPath_;
  std::set<std::pair<dev_t, ino_t>> seen_;
  OwnedDoc main_;
  xmlNode* root_;
};

}  // namespace

Schema::Schema(const std::string& xsdPath) {
  detail::EnsureInit();
  Messages messages;
  detail::ErrorCapture capture(Collect, &messages);
  const auto failed = [&](const std::string& reason) {
    std::string text = reason;
    if (!messages.text.empty()) text += (text.empty() ? "" : ": ") + messages.text;
    return Error("Не удалось загрузить схему \"" + xsdPath + "\"" + (text.empty() ? std::string() : ": " + text));
  };
  try {
    doc_ = SchemaDocuments(xsdPath).Take();
  } catch (const Refused& r) {
    throw failed(r.reason);
  }
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewDocParserCtxt(doc_);
  if (parser == nullptr) {
    xmlFreeDoc(doc_);
    throw std::bad_alloc();
  }
  xmlSchemaSetParserStructuredErrors(parser, Collect, &messages);
  schema_ = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (schema_ == nullptr) {
    xmlFreeDoc(doc_);
    throw failed("");
  }
}

Schema::~Schema() {
  if (schema_ != nullptr) xmlSchemaFree(schema_);
  if (doc_ != nullptr) xmlFreeDoc(doc_);
}

namespace {
struct CompiledSchema {
  std::int64_t mtime = 0;
  std::uintmax_t size = 0;
  std::shared_ptr<const Schema> schema;
};

std::shared_ptr<const Schema> ProcessSchema(const std::string& xsdPath) {
  static std::mutex mutex;
  static auto* compiled = new std::map<std::string, CompiledSchema>;
  std::error_code ec;
  const auto stamp = std::filesystem::last_write_time(xsdPath, ec);
  const std::int64_t mtime = ec ? 0 : static_cast<std::int64_t>(stamp.time_since_epoch().count());
  const std::uintmax_t size = ec ? 0 : std::filesystem::file_size(xsdPath, ec);
  std::lock_guard lock(mutex);
  auto it = compiled->find(xsdPath);
  if (!ec && it != compiled->end() && it->second.mtime == mtime && it->second.size == size) return it->second.schema;
  auto schema = std::make_shared<const Schema>(xsdPath);
  if (!ec) (*compiled)[xsdPath] = CompiledSchema{mtime, size, schema};
  return schema;
}
}  // namespace

const Schema& SchemaCache::Get(const std::string& xsdPath) {
  auto it = schemas_.find(xsdPath);
  if (it == schemas_.end()) it = schemas_.emplace(xsdPath, ProcessSchema(xsdPath)).first;
  return *it->second;
}

std::vector<ValidationError> Validate(const Schema& schema, const Document& doc) {
  return Validate(schema, doc, SIZE_MAX).listed;
}

std::vector<ValidationError> Validate(const Schema& schema, std::string_view xmlText) {
  return Validate(schema, xmlText, SIZE_MAX).listed;
}

ValidationErrors Validate(const Schema& schema, const Document& doc, std::size_t listedPerCode) {
  const Document::Impl* impl = doc.Internal();
  if (impl == nullptr || impl->doc == nullptr) throw Error("Документ XML не загружен");
  Validation v(impl->source, listedPerCode);
  xmlSchemaValidCtxtPtr ctxt = xmlSchemaNewValidCtxt(schema.Raw());
  if (ctxt == nullptr) throw Error("Не удалось создать контекст проверки по схеме");
  xmlSchemaSetValidStructuredErrors(ctxt, OnValidationError, &v);
  int rc;
  {
    detail::ErrorCapture capture(OnValidationError, &v);
    // For each error libxml2 names the file by walking from the error's node back over every node
    // before it, when the document has a name: an error in every element would make that
    // quadratic. The errors' positions are our own, so the document goes unnamed meanwhile.
    struct Unnamed {
      xmlDocPtr doc;
      const xmlChar* url = doc->URL;
      ~Unnamed() { doc->URL = url; }
    } unnamed{impl->doc};
    impl->doc->URL = nullptr;
    rc = xmlSchemaValidateDoc(ctxt, impl->doc);
  }
  xmlSchemaFreeValidCtxt(ctxt);
  if (v.failure) std::rethrow_exception(v.failure);
  if (rc < 0 && v.errors.listed.empty()) throw Error("Внутренняя ошибка проверки по схеме");
  if (rc > 0 && v.errors.listed.empty()) {
    detail::MappedValidation m = detail::GenericValidationError();
    ValidationError e;
    e.code = m.code;
    e.reason = std::move(m.reason);
    v.errors.listed.push_back(std::move(e));
  }
  return std::move(v.errors);
}

ValidationErrors Validate(const Schema& schema, std::string_view xmlText, std::size_t listedPerCode) {
  Document doc;
  if (!doc.LoadXml(xmlText)) {
    const ParseErrorRecord& p = doc.ParseError();
    ValidationError e;
    e.code = p.errorCode;
    e.reason = p.reason;
    e.line = p.line;
    e.column = p.linepos;
    e.srcText = p.srcText;
    ValidationErrors errors;
    errors.listed.push_back(std::move(e));
    return errors;
  }
  return Validate(schema, doc, listedPerCode);
}

}  // namespace rovlak::xml
