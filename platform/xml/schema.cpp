#include <libxml/globals.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlschemas.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <climits>
#include <exception>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/os/file_stamp.h"
#include "platform/os/file_systems.h"
#include "platform/os/os.h"
#include "platform/os/thread_slot.h"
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

bool Has(const xmlNode* n, const char* name) { return xmlHasNsProp(n, BAD_CAST name, nullptr) != nullptr; }

std::string Attribute(const xmlNode* n, const char* name) {
  xmlChar* value = xmlGetNoNsProp(n, BAD_CAST name);
  std::string s = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return s;
}

// The words of a list-valued attribute, one space between them.
std::string Words(std::string_view value) {
  std::string out;
  for (std::size_t at = 0; at < value.size();) {
    const std::size_t start = value.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(value.find_first_of(" \t\r\n", start), value.size());
    out += (out.empty() ? "" : " ") + std::string(value.substr(start, end - start));
    at = end;
  }
  return out;
}

// Why a schema document, or one it includes, cannot be made part of the one compiled.
struct Refused {
  explicit Refused(std::string why) : reason(std::move(why)) {}
  std::string reason;
};

// Where a file lies: the names from the root down, its own last ("" where a base names a folder).
using Place = std::vector<std::string>;

std::string Joined(const Place& place) {
  std::string path;
  for (const std::string& name : place) path += "/" + name;
  return path.empty() ? "/" : path;
}

// The relative path appended, its "." and ".." taken as a URI takes them: by name, not by what the
// file system would find there.
void Append(Place& place, std::string_view path) {
  for (std::size_t at = 0;;) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view name = path.substr(at, end - at);
    if (name == "..") {
      if (!place.empty()) place.pop_back();
    } else if (!name.empty() && name != ".") {
      place.emplace_back(name);
    }
    if (end == path.size()) {
      if (name.empty() || name == "." || name == "..") place.emplace_back();
      return;
    }
    at = end + 1;
  }
}

// The scheme of a URI reference in lower case; "" for a relative one (and for a drive, "C:").
std::string SchemeOf(std::string_view reference) {
  const auto colon = reference.find_first_of(":/?#");
  if (colon == std::string_view::npos || reference[colon] != ':' || colon < 2 ||
      !std::isalpha(static_cast<unsigned char>(reference[0])))
    return "";
  std::string scheme;
  for (char c : reference.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What a URI reference names against the place of its base: the reference alone is decoded, the
// base is a file's path as it stands.
Place Resolve(const Place& base, const std::string& reference) {
  std::string_view rest = reference;
  if (const std::string scheme = SchemeOf(rest); !scheme.empty()) {
    const Refused network("схема \"" + reference + "\" не загружается из сети");
    if (scheme != "file") throw network;
    rest.remove_prefix(5);
    if (rest.starts_with("//")) {
      const std::size_t slash = std::min(rest.find('/', 2), rest.size());
      const std::string_view host = rest.substr(2, slash - 2);
      if (!host.empty() && host != "localhost") throw network;
      rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) throw Refused("адрес \"" + reference + "\" не называет файл");
  }
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    const int high = i + 2 < rest.size() ? HexDigit(rest[i + 1]) : -1;
    const int low = high < 0 ? -1 : HexDigit(rest[i + 2]);
    if (low < 0 || (high == 0 && low == 0)) throw Refused("\"" + reference + "\" не адрес URI");
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (path.empty()) return base;
  Place place;
  if (path[0] == '/') {
    path.erase(0, 1);
  } else if (!base.empty()) {
    place.assign(base.begin(), base.end() - 1);
  }
  Append(place, path);
  return place;
}

// Where a path given to the library lies, taken by name from the current folder when relative.
Place PlaceOf(const std::string& path) {
  Place place;
  if (!path.starts_with('/')) {
    std::error_code ec;
    const std::string current = std::filesystem::current_path(ec).string();
    Append(place, std::string_view(current).substr(std::min<std::size_t>(1, current.size())));
    if (!place.empty() && place.back().empty()) place.pop_back();
  }
  Append(place, std::string_view(path).substr(path.starts_with('/') ? 1 : 0));
  return place;
}

// A file by its device and inode.
struct FileId {
  std::uint64_t device = 0, inode = 0;
  bool operator<(const FileId& o) const { return device != o.device ? device < o.device : inode < o.inode; }
};

// The documents the library hands libxml2 in place of the files its imports and redefinitions
// name, by names of the library's own ("rovlak-schema:N", unique in the process): libxml2 asks for
// them on the thread that compiles, through that thread's own way of opening a name
// (xmlParserInputBufferCreateFilenameValue), which is the library's while it compiles and the host's
// again after. No file system, /proc or other thread holds them.
constexpr std::string_view kHandedScheme = "rovlak-schema:";

struct HandedDocuments {
  std::mutex mutex;
  std::map<std::string, const std::string*, std::less<>> bytes;
  std::atomic<std::uint64_t> named{0};
};

HandedDocuments& Handed() {
  static auto* handed = new HandedDocuments;  // never destroyed: a host's thread may compile while it exits
  return *handed;
}

// The way of opening a name that the compiling thread had before the library's took its place.
struct HandingScope;
os::ThreadSlot<HandingScope>& HandingSlot() {
  static auto* slot = new os::ThreadSlot<HandingScope>;
  return *slot;
}

xmlParserInputBufferPtr OpenHanded(const char* uri, xmlCharEncoding encoding);

struct HandingScope {
  HandingScope() : previous(xmlParserInputBufferCreateFilenameValue), outer(HandingSlot().Get()) {
    HandingSlot().Set(this);
    xmlParserInputBufferCreateFilenameValue = OpenHanded;
  }
  ~HandingScope() {
    xmlParserInputBufferCreateFilenameValue = previous;
    HandingSlot().Set(outer);
  }
  HandingScope(const HandingScope&) = delete;
  HandingScope& operator=(const HandingScope&) = delete;
  const xmlParserInputBufferCreateFilenameFunc previous;
  HandingScope* const outer;
};

xmlParserInputBufferPtr OpenHanded(const char* uri, xmlCharEncoding encoding) {
  if (uri != nullptr && std::string_view(uri).starts_with(kHandedScheme)) {
    HandedDocuments& handed = Handed();
    const std::lock_guard lock(handed.mutex);
    const auto it = handed.bytes.find(std::string_view(uri));
    if (it == handed.bytes.end()) return nullptr;
    return xmlParserInputBufferCreateMem(it->second->data(), static_cast<int>(it->second->size()), encoding);
  }
  const HandingScope* scope = HandingSlot().Get();
  if (scope != nullptr && scope->previous != nullptr && scope->previous != OpenHanded) return scope->previous(uri, encoding);
  return __xmlParserInputBufferCreateFilename(uri, encoding);
}

// libxml2 2.9 loads a schema's includes, imports and redefinitions through the one entity loader of
// the process, which is the host's, by locations it builds itself. So the library reads every schema
// document itself, through the door it is given, and hands libxml2 documents whose includes' components
// stand in them: an import or a redefinition, which one document cannot hold, names a copy of the
// library's own of the document it resolved, made whole the same way, handed from memory under a
// name of the library's own (HandedDocuments). What it reads lies in the folder of the main document,
// the one the library trusts.
class SchemaDocuments {
 public:
  SchemaDocuments(const std::string& path, const FileDoor& door)
      : door_(door), mainPlace_(PlaceOf(path)), folderPlace_(mainPlace_.begin(), mainPlace_.end() - 1) {
    main_ = Assemble(mainPlace_, false);
  }
  ~SchemaDocuments() {
    HandedDocuments& handed = Handed();
    const std::lock_guard lock(handed.mutex);
    for (const auto& [name, bytes] : copies_) handed.bytes.erase(name);
  }
  SchemaDocuments(const SchemaDocuments&) = delete;
  SchemaDocuments& operator=(const SchemaDocuments&) = delete;
  // The main document with every include's components in it.
  xmlDoc* Take() { return main_.release(); }
  std::vector<Schema::Source> Sources() { return std::move(sources_); }
  // The file whose copy libxml2's messages `said` name; empty where they name none.
  std::string RefusedCopy(const std::string& said) const {
    for (const auto& [place, name] : handed_) {
      const std::size_t at = name.empty() ? std::string::npos : said.find(name);
      const char after = at == std::string::npos || at + name.size() >= said.size() ? '\0' : said[at + name.size()];
      if (at != std::string::npos && !(after >= '0' && after <= '9')) return Joined(place);
    }
    return "";
  }

 private:
  // What the xs:schema of a document sets for the components written in it, as libxml2 reads it.
  struct Defaults {
    std::string elementForm, attributeForm, block, final;
  };
  static Defaults DefaultsOf(const xmlNode* root) {
    Defaults d{Words(Attribute(root, "elementFormDefault")), Words(Attribute(root, "attributeFormDefault")),
               Words(Attribute(root, "blockDefault")), Words(Attribute(root, "finalDefault"))};
    if (d.elementForm.empty()) d.elementForm = "unqualified";
    if (d.attributeForm.empty()) d.attributeForm = "unqualified";
    return d;
  }
  // How the components of an included document keep their meaning in the main one.
  struct Inclusion {
    bool chameleon;  // no target namespace of its own: its components take the main one's
    Defaults defaults;
  };
  // One document made whole: its own and its includes' components.
  struct Whole {
    xmlDoc* doc;
    xmlNode* root;
    std::string ns;
    Defaults defaults;
    std::set<FileId> seen;  // the files read into it
  };

  // The document at `place` with its includes' components in it; null for a missing one where that
  // may be (an import's).
  OwnedDoc Assemble(const Place& place, bool mayMiss) {
    FileId id;
    OwnedDoc doc = Read(place, mayMiss, id);
    if (doc == nullptr) return nullptr;
    Whole whole{doc.get(), xmlDocGetRootElement(doc.get()), "", {}, {id}};
    if (whole.root == nullptr || !IsXsd(whole.root, "schema")) throw Refused(Of(place, "это не схема XML"));
    whole.ns = Attribute(whole.root, "targetNamespace");
    whole.defaults = DefaultsOf(whole.root);
    Expand(whole, whole.root, place, nullptr);
    return doc;
  }

  OwnedDoc Read(const Place& place, bool mayMiss, FileId& id) {
    const std::string path = Joined(place);
    // Stamped as it stood when the read began: a change after that compiles the schema again.
    const struct timespec readFrom = os::ReadBegins();
    std::string refusal;
    const int fd = door_.open ? door_.open(path, refusal) : os::OpenRegularFile(path, INT_MAX);
    if (fd < 0) {
      const int err = errno;
      if (mayMiss && err == ENOENT && refusal.empty()) {
        // Should it appear, the schema is compiled again.
        sources_.push_back({.path = path, .stamp = {}, .byBytes = false, .hash = 0, .absent = true});
        return nullptr;
      }
      throw Refused(Of(place, refusal.empty() ? os::ErrorText(err) : refusal));
    }
    struct stat st {};
    std::string bytes;
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      throw Refused(Of(place, os::ErrorText(err)));
    }
    const bool stampsTell = os::StampsTell(fd);
    if (const int err = os::ReadOpenedFile(fd, INT_MAX, bytes); err != 0) throw Refused(Of(place, os::ErrorText(err)));
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    sources_.push_back(detail::SourceRead(path, stampsTell, st, readFrom, bytes));
    // Neither a document type's subset nor an entity is loaded: no option asks for them.
    OwnedDoc doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), Joined(place).c_str(), nullptr,
                               XML_PARSE_NONET | XML_PARSE_BIG_LINES));
    if (doc == nullptr) throw Refused(Of(place, "это не документ XML"));
    return doc;
  }

  // The reason, naming the document when it is not the main one.
  std::string Of(const Place& place, const std::string& reason) const {
    if (place == mainPlace_) return reason;
    return "включаемая схема \"" + Joined(place) + "\"" + (reason.empty() ? "" : ": " + reason);
  }

  // The document that an include, import or redefine of the document at `place` names, against the
  // xml:base in force.
  Place Located(const xmlNode* include, const Place& place) const {
    std::vector<const xmlNode*> chain;
    for (const xmlNode* n = include; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent) chain.push_back(n);
    Place base = place;
    for (auto n = chain.rbegin(); n != chain.rend(); ++n) {
      if (xmlChar* value = xmlGetNsProp(*n, BAD_CAST "base", XML_XML_NAMESPACE)) {
        const std::string text = reinterpret_cast<const char*>(value);
        xmlFree(value);
        base = Resolve(base, text);
      }
    }
    if (!Has(include, "schemaLocation"))
      throw Refused(Of(place, std::string("у xs:") + reinterpret_cast<const char*>(include->name) +
                                  " нет атрибута schemaLocation"));
    const std::string location = Attribute(include, "schemaLocation");
    const Place named = Resolve(base, location);
    if (named.empty() || named.back().empty())
      throw Refused(Of(place, "schemaLocation \"" + location + "\" называет папку, а не файл"));
    if (named == place) throw Refused(Of(place, "схема не может включать сама себя"));
    if (named.size() <= folderPlace_.size() || !std::equal(folderPlace_.begin(), folderPlace_.end(), named.begin()))
      throw Refused(Of(place, "включаемая схема \"" + Joined(named) + "\" лежит вне папки схем \"" +
                                  Joined(folderPlace_) + "\""));
    return named;
  }

  // The includes of `root` (the whole document's or an included one's), each replaced by the
  // components of the document it names, which are appended to the whole one; an import or a
  // redefinition names the library's copy of its document instead.
  void Expand(Whole& whole, xmlNode* root, const Place& place, const Inclusion* inclusion) {
    for (xmlNode* n = root->children; n != nullptr;) {
      xmlNode* next = n->next;
      const bool import = IsXsd(n, "import") && Has(n, "schemaLocation");
      if (import || IsXsd(n, "redefine")) Hand(n, Located(n, place), import);
      if (IsXsd(n, "include")) {
        const Place named = Located(n, place);
        if (inclusion == nullptr) {
          xmlUnlinkNode(n);
          xmlFreeNode(n);
        }
        Include(whole, named);
      } else if (inclusion != nullptr && n->type == XML_ELEMENT_NODE) {
        Adopt(whole, n, *inclusion);
      }
      n = next;
    }
  }

  void Include(Whole& whole, const Place& place) {
    FileId id;
    OwnedDoc doc = Read(place, false, id);
    if (!whole.seen.insert(id).second) return;  // included already, or the whole document itself
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr || !IsXsd(root, "schema")) throw Refused(Of(place, "это не схема XML"));
    const std::string ns = Attribute(root, "targetNamespace");
    if (!ns.empty() && ns != whole.ns)
      throw Refused(Of(place, "значение targetNamespace другое, чем у включающей схемы"));
    const Inclusion inclusion{ns.empty() && !whole.ns.empty(), DefaultsOf(root)};
    Expand(whole, root, place, &inclusion);
  }

  // The import or redefinition `n` made to name the library's copy of the document at `place`; an
  // import of a document that is not there names its namespace alone, as libxml2 takes it.
  void Hand(xmlNode* n, const Place& place, bool import) {
    auto at = handed_.find(place);
    if (at == handed_.end()) {
      // Named before it is made: a document that names this one back finds it.
      const std::string name = std::string(kHandedScheme) + std::to_string(Handed().named++);
      at = handed_.emplace(place, name).first;
      OwnedDoc doc = Assemble(place, import);
      if (doc == nullptr) {
        at->second.clear();
      } else {
        xmlChar* bytes = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc.get(), &bytes, &size);
        if (bytes == nullptr) throw std::bad_alloc();
        std::string& copy = copies_[name];
        try {
          copy.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
        } catch (...) {
          xmlFree(bytes);
          throw;
        }
        xmlFree(bytes);
        HandedDocuments& handed = Handed();
        const std::lock_guard lock(handed.mutex);
        handed.bytes[name] = &copy;
      }
    }
    if (at->second.empty()) {
      xmlUnsetProp(n, BAD_CAST "schemaLocation");
      return;
    }
    if (xmlSetProp(n, BAD_CAST "schemaLocation", BAD_CAST at->second.c_str()) == nullptr) throw std::bad_alloc();
  }

  // A top-level element of an included document, copied to the end of the whole one (an import
  // among the whole document's imports).
  void Adopt(Whole& whole, xmlNode* n, const Inclusion& inclusion) {
    xmlNode* copy = xmlDocCopyNode(n, whole.doc, 1);
    if (copy == nullptr) throw std::bad_alloc();
    // Its QName values ("xs:string", "Тип") name the namespaces in force where it stood: it declares
    // them itself. An unprefixed name with no default namespace there is in the target namespace
    // of a chameleon's includer, else in none.
    bool ownDefault = false;
    if (xmlNsPtr* inScope = xmlGetNsList(n->doc, n)) {
      for (xmlNsPtr* ns = inScope; *ns != nullptr; ++ns) {
        if ((*ns)->href == nullptr || (*ns)->href[0] == 0) continue;
        ownDefault = ownDefault || (*ns)->prefix == nullptr;
        bool declared = false;
        for (xmlNs* d = copy->nsDef; d != nullptr && !declared; d = d->next) declared = xmlStrEqual(d->prefix, (*ns)->prefix);
        if (!declared) xmlNewNs(copy, (*ns)->href, (*ns)->prefix);
      }
      xmlFree(inScope);
    }
    if (!ownDefault) {
      const xmlNs* mainDefault = xmlSearchNs(whole.doc, whole.root, nullptr);
      const std::string meant = inclusion.chameleon ? whole.ns : "";
      const std::string inMain = mainDefault != nullptr && mainDefault->href != nullptr
                                     ? reinterpret_cast<const char*>(mainDefault->href) : "";
      if (meant != inMain && xmlNewNs(copy, BAD_CAST meant.c_str(), nullptr) == nullptr) throw std::bad_alloc();
    }
    xmlNode* before = nullptr;
    if (IsXsd(n, "import")) {
      for (xmlNode* c = whole.root->children; c != nullptr && before == nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE && !IsXsd(c, "import") && !IsXsd(c, "annotation")) before = c;
    }
    if ((before != nullptr ? xmlAddPrevSibling(before, copy) : xmlAddChild(whole.root, copy)) == nullptr) {
      xmlFreeNode(copy);
      throw std::bad_alloc();
    }
    Stamp(copy, true, inclusion.defaults, whole.defaults);
  }

  // The defaults of the included document written on each declaration they decide, where they
  // differ from the whole document's: a local declaration's form, a block or final.
  void Stamp(xmlNode* n, bool topLevel, const Defaults& own, const Defaults& whole) {
    const auto set = [n](const char* name, bool differs, const std::string& value,
                         std::initializer_list<std::string_view> allowed) {
      if (!differs || Has(n, name)) return;
      std::string kept;
      for (std::size_t at = 0; at < value.size();) {
        const std::size_t end = std::min(value.find(' ', at), value.size());
        const std::string_view word = std::string_view(value).substr(at, end - at);
        if (word == "#all" || std::find(allowed.begin(), allowed.end(), word) != allowed.end())
          kept += (kept.empty() ? "" : " ") + std::string(word);
        at = end + 1;
      }
      if (xmlSetProp(n, BAD_CAST name, BAD_CAST(allowed.size() == 0 ? value : kept).c_str()) == nullptr)
        throw std::bad_alloc();
    };
    const bool block = own.block != whole.block, final = own.final != whole.final;
    if (IsXsd(n, "element") && !Has(n, "ref")) {
      set("form", !topLevel && own.elementForm != whole.elementForm, own.elementForm, {});
      set("block", block, own.block, {"extension", "restriction", "substitution"});
      set("final", topLevel && final, own.final, {"extension", "restriction"});
    } else if (IsXsd(n, "attribute") && !Has(n, "ref")) {
      set("form", !topLevel && own.attributeForm != whole.attributeForm, own.attributeForm, {});
    } else if (IsXsd(n, "complexType") && topLevel) {
      set("block", block, own.block, {"extension", "restriction"});
      set("final", final, own.final, {"extension", "restriction"});
    } else if (IsXsd(n, "simpleType") && topLevel) {
      set("final", final, own.final, {"list", "union", "restriction"});
    } else if (IsXsd(n, "annotation")) {
      return;
    }
    for (xmlNode* c = n->children; c != nullptr; c = c->next)
      if (c->type == XML_ELEMENT_NODE) Stamp(c, false, own, whole);
  }

  const FileDoor& door_;
  std::vector<Schema::Source> sources_;
  const Place mainPlace_;
  const Place folderPlace_;
  std::map<Place, std::string> handed_;    // the names of the copies libxml2 loads, by their document's place
  std::map<std::string, std::string> copies_;  // the copies by their names, while libxml2 may load them
  OwnedDoc main_;
};

}  // namespace

Schema::Schema(const std::string& xsdPath, const FileDoor& door) {
  detail::EnsureInit();
  Messages messages;
  detail::ErrorCapture capture(Collect, &messages);
  const auto failed = [&](const std::string& reason) {
    std::string text = reason;
    if (!messages.text.empty()) text += (text.empty() ? "" : ": ") + messages.text;
    return Error("Не удалось загрузить схему \"" + xsdPath + "\"" + (text.empty() ? std::string() : ": " + text));
  };
  std::optional<SchemaDocuments> documents;
  try {
    documents.emplace(xsdPath, door);
    doc_ = documents->Take();
    sources_ = documents->Sources();
  } catch (const Refused& r) {
    throw failed(r.reason);
  }
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewDocParserCtxt(doc_);
  if (parser == nullptr) {
    xmlFreeDoc(doc_);
    throw std::bad_alloc();
  }
  xmlSchemaSetParserStructuredErrors(parser, Collect, &messages);
  {
    const HandingScope handing;
    schema_ = xmlSchemaParse(parser);
  }
  xmlSchemaFreeParserCtxt(parser);
  if (schema_ == nullptr) {
    xmlFreeDoc(doc_);
    // A host's entity loader may refuse the library's copies: said in words, not in libxml2's.
    if (const std::string path = documents->RefusedCopy(messages.text); !path.empty()) {
      messages.text.clear();
      throw failed("программа, в которую загружена библиотека, не дала прочитать схему \"" + path +
                   "\": ее загрузчик внешних сущностей libxml2 отказывает");
    }
    throw failed("");
  }
}

Schema::~Schema() {
  if (schema_ != nullptr) xmlSchemaFree(schema_);
  if (doc_ != nullptr) xmlFreeDoc(doc_);
}

bool Schema::Stands(const FileDoor& door) const {
  return std::all_of(sources_.begin(), sources_.end(), [&](const Source& was) { return detail::StandsAsRead(door, was); });
}

namespace detail {

Schema::Source SourceRead(std::string path, bool stampsTell, const struct stat& st, const struct timespec& readFrom,
                          std::string_view bytes) {
  Schema::Source source{.path = std::move(path), .stamp = os::StampOf(st, readFrom)};
  source.byBytes = !stampsTell || !source.stamp.kept;
  if (source.byBytes) source.hash = std::hash<std::string_view>{}(bytes);
  return source;
}

bool StandsAsRead(const FileDoor& door, const Schema::Source& was) {
  struct stat now {};
  const bool there = door.look ? door.look(was.path, now) : ::stat(was.path.c_str(), &now) == 0;
  if (was.absent || !there) return was.absent && !there;
  if (!was.byBytes) return os::Stands(was.stamp, now);
  // The same file as far as its stamp tells, and the same bytes.
  os::FileStamp told = was.stamp;
  told.kept = true;
  if (!os::Stands(told, now)) return false;
  std::string refusal, bytes;
  const int fd = door.open ? door.open(was.path, refusal) : os::OpenRegularFile(was.path, INT_MAX);
  if (fd < 0) return false;
  struct stat opened {};
  const bool same = ::fstat(fd, &opened) == 0 && os::Stands(told, opened);
  if (os::ReadOpenedFile(fd, INT_MAX, bytes) != 0 || !same) return false;
  return std::hash<std::string_view>{}(bytes) == was.hash;
}

}  // namespace detail

namespace {
std::shared_ptr<const Schema> ProcessSchema(const std::string& xsdPath, const FileDoor& door) {
  static std::mutex mutex;
  static auto* compiled = new std::map<std::string, std::shared_ptr<const Schema>>;
  std::lock_guard lock(mutex);
  auto it = compiled->find(xsdPath);
  if (it != compiled->end() && it->second->Stands(door)) return it->second;
  auto schema = std::make_shared<const Schema>(xsdPath, door);
  (*compiled)[xsdPath] = schema;
  return schema;
}
}  // namespace

const Schema& SchemaCache::Get(const std::string& xsdPath) {
  auto it = schemas_.find(xsdPath);
  if (it == schemas_.end()) it = schemas_.emplace(xsdPath, ProcessSchema(xsdPath, door_)).first;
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
