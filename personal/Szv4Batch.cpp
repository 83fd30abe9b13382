// An SZV-4 batch: the SZV-4-1 and SZV-4-2 packs and the payment statement of one payer and
// department, found beside the report by the naming convention and checked together.
#include <memory>
#include <string>
#include <vector>

#include "engine/address/Address.h"
#include "engine/core/Context.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/Registry.h"
#include "engine/filecheck/FileLevel.h"
#include "engine/files/PackageFiles.h"
#include "engine/validation/Validation.h"
#include "personal/Elements.h"
#include "personal/PackChecks.h"
#include "platform/format/format.h"
#include "platform/os/os.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

// The kinds a batch file may hold, tested on every file in this order.
struct BatchKind {
  const char* path;
  const char* schema;
  const char* typeText;  // in SUMMARY/DOCTYPE
  bool documentRules;
};

#define PACK "//ФайлЗЮК/ПачкаВходящихДокументов/"
constexpr BatchKind kKinds[] = {
    {PACK "ИС_СЗВ-4-1", "Szv_4.xsd", "СЗВ-4-1", true},
    {PACK "ИС_СЗВ-4-2", "Szv_4.xsd", "СЗВ-4-2", true},
    {PACK "ВЕДОМОСТЬ_УПЛАТЫ", "Adv-11.xsd", "АДВ-11", false},
};
#undef PACK

// The batch of a report named by the convention: its name up to the first "DCK", any main pack
// number, the department part, any subdivision pack number and what follows that number. A name
// without "DCK" or "DPT" has no batch but the report itself.
std::string BatchMask(std::string_view name) {
  const auto dck = static_cast<std::ptrdiff_t>(text::Pos("DCK", name));
  const auto dpt = static_cast<std::ptrdiff_t>(text::Pos("DPT", name));
  if (dck == 0 || dpt == 0) return std::string(name);
  return text::Copy(name, 1, dck - 1) + "DCK-?????" "-" + text::Copy(name, dpt, 11) + "DCK-?????" +
         text::Copy(name, dpt + 20, PTRDIFF_MAX);
}

void CheckDocuments(CheckContext& ctx, const std::string& name, const xml::NodeList& documents) {
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const xml::Node& d = documents[i];
    const xml::Node numberNode = Child(d, "НомерВпачке");
    const std::string numberText = numberNode ? numberNode.Text() : std::to_string(i);
    const std::int32_t number = numberNode ? fmt::StrToIntDef(numberText, 0) : static_cast<std::int32_t>(i);
    const std::string title = "при проверке документа №" + numberText;
    if (const xml::Node address = Child(d, "АдресЗЛ")) {
      const xml::Node type = Child(address, "ТипАдреса");
      if (!type)
        AddError(ctx, 0, number, title, name, "СЗВ", "30",
                 "В блоке АдресЗЛ должен присутствовать непустой элемент <ТипАдреса>", "", "30");
      else if (type.Text() == "РОССИЙСКИЙ")
        CheckAddress(ctx, title, name, address, number);
    } else if (ChildPath(d, "ВидФормы").Text() != "СПВ-1" && ChildPath(d, "ТипСведений").Text() != "ОТМЕНЯЮЩАЯ") {
      AddError(ctx, 0, number, title, name, "СЗВ", "10",
               "В документе, скорее всего, должен присутствовать непустой блок/элемент <АдресЗЛ>", "", "10");
    }
  }
}

}  // namespace

void CheckSzv4Batch(CheckContext& ctx, std::string_view FileName, LoadedFile& Report) {
  auto summary = ctx.ResultRegistry->Items("SUMMARY");
  const std::string upperPath = text::UpperCase(FileName);
  const std::string bareName = BareFileName(upperPath);
  summary->Items("FOLDER")->SetAsString(upperPath.substr(0, upperPath.size() - bareName.size()));
  RestartFileNames(ctx);

  std::int32_t counts[std::size(kKinds)] = {};
  int listError = 0;
  const std::vector<PackageFile> files = ListMatchingFiles(Report.Entry(), BatchMask(bareName), &listError);
  if (const PackageFile& entry = Report.Entry(); entry.folder) AddUnlistedFolderFinding(ctx, entry.folder->Path(), listError);
  for (const PackageFile& f : files) {
    // The report is parsed once, by the driver.
    std::unique_ptr<LoadedFile> own;
    LoadedFile* file = &Report;
    if (f.realPath != Report.RealPath()) {
      own = std::make_unique<LoadedFile>(f);
      own->Load();
      file = own.get();
    }
    if (!file->Loaded()) {
      AddUnparsedFileFinding(ctx, f.realPath, f.upperName, file->ParseError());
      continue;
    }
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
      const BatchKind& kind = kKinds[k];
      const xml::NodeList nodes = file->Doc().SelectNodes(file->Anchored(kind.path));
      if (nodes.empty()) continue;
      ++counts[k];
      AppendFileName(ctx, f.upperName);
      // A file whose check fails leaves the rest of the batch to be checked.
      RunGuarded(ctx, f.upperName, [&] {
        if (!ValidateAgainstSchema(ctx, "", f.upperName, file->Doc(), ctx.AppDir + "schema/" + kind.schema)) return;
        CheckFileLevel(ctx, "", f.upperName, *file);
        if (kind.documentRules) CheckDocuments(ctx, f.upperName, nodes);
      });
    }
    if (own) NoteIfChanged(ctx, *own, f.upperName);
  }

  // Statements first, then the two pack kinds.
  std::string type;
  for (std::size_t k : {std::size_t{2}, std::size_t{0}, std::size_t{1}}) {
    if (counts[k] == 0) continue;
    if (!type.empty()) type += ",";
    type += std::string(kKinds[k].typeText) + "(" + std::to_string(counts[k]) + ")";
  }
  summary->Items("DOCTYPE")->SetAsString(type);
  summary->Items("DOCCOUNT")->SetAsString("0");
}

}  // namespace rovlak
