#include "engine/validation/Validation.h"

#include "engine/core/Context.h"
#include "engine/core/Registry.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {
// Our own wordings for three phrases of the validator's messages, applied in this order.
std::string ReplacePhrases(std::string reason) {
  reason = text::ReplaceAll(reason, "нарушает ограничение pattern для", "не соотвествует шаблону");
  reason = text::ReplaceAll(reason, "maxLength для", "максимальной длинны");
  reason = text::ReplaceAll(reason, "minLength для", "минимальной длинны");
  return reason;
}

// A report with an error of one code in every element or attribute would make as many findings;
// a hundred of a code show what is wrong, and the rest are counted in one finding.
constexpr std::size_t kListedPerCode = 100;

// Files the errors; true when none of them stops the content checks.
bool FileErrors(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                const xml::ValidationErrors& errors) {
  bool onlyFacets = true;
  for (const auto& e : errors.listed) {
    AddErrorFull(ctx, e.line, e.column, Title, FileName, "STRUC", std::to_string(e.code), ReplacePhrases(e.reason),
                 e.srcText, "30", "", e.xpath);
    if (e.code != xml::kFacetErrorCode) onlyFacets = false;
  }
  for (const auto& u : errors.unlisted) {
    const std::string code = std::to_string(u.code);
    AddErrorFull(ctx, u.line, u.column, Title, FileName, "STRUC", code,
                 "Ошибок с кодом " + code + " в файле слишком много, чтобы перечислить все: перечислены первые " +
                     std::to_string(kListedPerCode) + ", не перечислено ещё " + std::to_string(u.count) + ".",
                 "", "40", "", "");
    if (u.code != xml::kFacetErrorCode) onlyFacets = false;
  }
  return onlyFacets;
}

const xml::Schema& SchemaOf(CheckContext& ctx, const std::string& XsdPath) {
  if (!ctx.Schemas) ctx.Schemas = NewSchemaCache(ctx);
  return ctx.Schemas->Get(XsdPath);
}
}  // namespace

bool ValidateAgainstSchema(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           std::string_view XmlText, const std::string& XsdPath) {
  return FileErrors(ctx, Title, FileName, xml::Validate(SchemaOf(ctx, XsdPath), XmlText, kListedPerCode));
}

bool ValidateAgainstSchema(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           const xml::Document& Doc, const std::string& XsdPath) {
  return FileErrors(ctx, Title, FileName, xml::Validate(SchemaOf(ctx, XsdPath), Doc, kListedPerCode));
}

}  // namespace rovlak
