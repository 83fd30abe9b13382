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

// Files the errors; true when none of them stops the content checks.
bool FileErrors(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                const std::vector<xml::ValidationError>& errors) {
  bool onlyFacets = true;
  for (const auto& e : errors) {
    AddErrorFull(ctx, e.line, e.column, Title, FileName, "STRUC", std::to_string(e.code), ReplacePhrases(e.reason),
                 e.srcText, "30", "", e.xpath);
    if (e.code != xml::kFacetErrorCode) onlyFacets = false;
  }
  return onlyFacets;
}

const xml::Schema& SchemaOf(CheckContext& ctx, const std::string& XsdPath) {
  if (!ctx.Schemas) ctx.Schemas = std::make_unique<xml::SchemaCache>();
  return ctx.Schemas->Get(XsdPath);
}
}  // namespace

bool ValidateAgainstSchema(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           std::string_view XmlText, const std::string& XsdPath) {
  return FileErrors(ctx, Title, FileName, xml::Validate(SchemaOf(ctx, XsdPath), XmlText));
}

bool ValidateAgainstSchema(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           const xml::Document& Doc, const std::string& XsdPath) {
  return FileErrors(ctx, Title, FileName, xml::Validate(SchemaOf(ctx, XsdPath), Doc));
}

}  // namespace rovlak
