#include <libxml/xmlschemas.h>

#include <algorithm>
#include <exception>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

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

Schema::Schema(const std::string& xsdPath) {
  detail::EnsureInit();
  Messages messages;
  detail::ErrorCapture capture(Collect, &messages);
  const detail::OwnLoads loads;
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(xsdPath.c_str());
  if (parser == nullptr) throw Error("Не удалось загрузить схему \"" + xsdPath + "\"");
  xmlSchemaSetParserStructuredErrors(parser, Collect, &messages);
  schema_ = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (schema_ == nullptr) {
    throw Error("Не удалось загрузить схему \"" + xsdPath + "\"" +
                (messages.text.empty() ? std::string() : ": " + messages.text));
  }
}

Schema::~Schema() {
  if (schema_ != nullptr) xmlSchemaFree(schema_);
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
