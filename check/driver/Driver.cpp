#include "check/driver/Driver.h"

#include <new>
#include <memory>
#include <optional>
#include <stdexcept>

#include "check/driver/Recognition.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/ReferenceLookups.h"
#include "engine/core/Registry.h"
#include "engine/filecheck/FileLevel.h"
#include "engine/protocol/XmlProtocol.h"
#include "engine/validation/Validation.h"
#include "platform/db/trust.h"
#include "platform/format/format.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {
namespace {

// The summary's key of why the report was not checked (UncheckedReason); no protocol writes it.
constexpr const char* kUnchecked = "UNCHECKED";

constexpr const char* kCalcRootPath =
    "//ФайлЗЮК/ПачкаВходящихДокументов/РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ/";

}  // namespace

// The report as the driver loaded it. The serialisation and the text document are made when a
// check first asks for them: a summary, an unknown root or a report that fails its schema needs
// neither, and both cost a pass over the whole report.
struct LoadedReport {
  LoadedReport(CheckContext& context, const std::string& path, const std::shared_ptr<const os::Folder>& folder,
               bool summary)
      : ctx(context), realPath(path), upper(text::UpperCase(path)),
        file(folder ? NamedFile(folder, path) : NamedFile(path)), doc(file.Doc()), summaryOnly(summary) {}

  CheckContext& ctx;
  const std::string& realPath;
  std::string upper;  // the full path in upper case, as findings show it
  LoadedFile file;
  std::optional<ParsedFileLoan> loan;  // a package check that reads the report again reads this tree
  xml::Document& doc;
  bool summaryOnly;
};

const std::string& RowCall::XmlText() const { return report.file.XmlText(); }

xml::Document& RowCall::TextDoc() const { return report.file.TextDoc(); }

LoadedFile& RowCall::File() const { return report.file; }

namespace {

std::string Anchored(LoadedReport& r, std::string path) { return r.file.Anchored(std::move(path)); }

std::string SchemaPath(const CheckContext& ctx, const char* schema) { return ctx.AppDir + "schema/" + schema; }

std::string SourcePath(LoadedReport& r, const std::string& rootPath, const char* path) {
  return Anchored(r, text::StartsWith(path, "//") ? std::string(path) : rootPath + "/" + path);
}

void ReadNames(LoadedReport& r, const RecognitionRow& row, const std::string& rootPath) {
  auto summary = r.ctx.ResultRegistry->Items("SUMMARY");
  if (row.regnum.kind == NameSource::Element) {
    if (auto n = r.doc.SelectSingleNode(SourcePath(r, rootPath, row.regnum.path)))
      summary->Items("REGNUM")->SetAsString(n.Text());
  }
  auto name = summary->Items("NAME");
  for (const NameSource& src : row.names) {
    if (src.kind == NameSource::None) continue;
    if (src.kind == NameSource::Clear) {
      name->SetAsString("");
      continue;
    }
    if (src.kind == NameSource::ElementWhileEmpty && !name->AsString().empty()) continue;
    auto n = r.doc.SelectSingleNode(SourcePath(r, rootPath, src.path));
    if (!n) continue;
    if (src.kind != NameSource::PersonBlock) {
      name->SetAsString(n.Text());
    } else {
      // A person block lacking a part reads that part as empty.
      std::string person = n.SelectSingleNode("Фамилия").Text();
      person += ' ';
      person += n.SelectSingleNode("Имя").Text();
      if (auto patronymic = n.SelectSingleNode("Отчество")) {
        person += ' ';
        person += patronymic.Text();
      }
      name->SetAsString(std::move(person));
    }
  }
}

// The validating document itself is validated: its serialisation would parse into the same tree.
bool Validate(LoadedReport& r, const char* schema) {
  return ValidateAgainstSchema(r.ctx, "", r.upper, r.doc, SchemaPath(r.ctx, schema));
}

bool SchemaShipped(const LoadedReport& r, const RecognitionRow& row) {
  return row.schema && SchemaThere(r.ctx, SchemaPath(r.ctx, row.schema));
}

RowCall CallOf(LoadedReport& r, const RecognitionRow& row) { return {row, r.upper, r.realPath, r.doc, r}; }

// The full-mode work of a row: schema, file-level check, content check. A row without a content
// check is validated when its schema is shipped, and says that its content was not checked.
void CheckRow(LoadedReport& r, const RecognitionRow& row) {
  switch (row.kind) {
    case RowKind::Calculation:
    case RowKind::Application:
    case RowKind::ShortRoot:
      if (!row.check && !SchemaShipped(r, row)) break;
      if (!Validate(r, row.schema)) return;
      // Short roots have no file-level check; applications pass it the bare name.
      if (row.kind != RowKind::ShortRoot)
        CheckFileLevel(r.ctx, "", row.kind == RowKind::Application ? BareFileName(r.upper) : r.upper, r.file);
      if (!row.check) break;
      row.check(r.ctx, CallOf(r, row));
      return;
    case RowKind::PackPackage:
    case RowKind::Rsv1Package:
    case RowKind::Szv4Batch:
      // These checks validate their own files.
      if (row.check) {
        row.check(r.ctx, CallOf(r, row));
        return;
      }
      if (SchemaShipped(r, row)) Validate(r, row.schema);
      break;
  }
  AddContentNotChecked(r.ctx, r.upper);
}

void HandleRow(LoadedReport& r, const RecognitionRow& row, const xml::NodeList& matched) {
  auto summary = r.ctx.ResultRegistry->Items("SUMMARY");
  const std::string rootPath = RowPath(row);

  std::string type;
  std::int32_t count = static_cast<std::int32_t>(matched.size());
  if (row.kind == RowKind::Szv4Batch) {
    struct BatchRoot {
      const char* root;
      const char* type;
    };
    for (const BatchRoot& b : {BatchRoot{"ИС_СЗВ-4-1", "СЗВ-4-1"}, BatchRoot{"ИС_СЗВ-4-2", "СЗВ-4-2"},
                               BatchRoot{"ВЕДОМОСТЬ_УПЛАТЫ", "ВЕДОМОСТЬ_УПЛАТЫ"}}) {
      const std::size_t n = r.doc.Count(Anchored(r, std::string(kPackPrefix) + b.root));
      if (n == 0) continue;
      type = b.type;
      // A payment statement counts as one document however many it holds.
      count = std::string_view(b.root) == "ВЕДОМОСТЬ_УПЛАТЫ" ? 1 : static_cast<std::int32_t>(n);
    }
  } else {
    type = row.typeText ? row.typeText : matched.front().Name();
  }
  summary->Items("DOCTYPE")->SetAsString(type);
  summary->Items("DOCCOUNT")->SetAsInteger(count);

  if (row.document == DocumentEntry::Always || (row.document == DocumentEntry::SummaryOnly && r.summaryOnly))
    AddDocument(r.ctx, type, count);
  if (row.namesInSummary || !r.summaryOnly) ReadNames(r, row, rootPath);
  if (r.summaryOnly) return;

  // A failure inside one check keeps what was filed before it and still gives a protocol.
  RunGuarded(r.ctx, r.upper, [&] { CheckRow(r, row); });
}

}  // namespace

namespace {

xml::Document ParsedProtocol(std::string xmlProtocol) {
  xml::Document protocol;
  protocol.LoadXml(xmlProtocol, xml::Whitespace::BetweenElements, xml::Document::KeepSource::No);
  return protocol;
}

// The stylesheet's parameter "unchecked": the reason on one line.
xml::StringParams PageParams(const std::string& unchecked) {
  return {{"unchecked", text::Trim(unchecked)}};
}

}  // namespace

// The stylesheet is looked at and read through the call's door, as every file that decides what a
// protocol says: refused, the call fails.
std::string TransformProtocolToHtml(const CheckContext& ctx, std::string xmlProtocol, const std::string& unchecked) {
  xml::Document protocol = ParsedProtocol(std::move(xmlProtocol));
  return xml::TransformInPlace(protocol, ctx.AppDir + "ProtocolTemplate/Rovlak.xsl", VerdictDoor(ctx), PageParams(unchecked));
}

void TransformProtocolToHtml(const CheckContext& ctx, std::string xmlProtocol, const std::string& unchecked,
                             xml::TransformSink& sink) {
  xml::Document protocol = ParsedProtocol(std::move(xmlProtocol));
  xml::TransformInPlace(protocol, ctx.AppDir + "ProtocolTemplate/Rovlak.xsl", sink, VerdictDoor(ctx), PageParams(unchecked));
}

namespace {

// The protocol's summary of a check that starts: the report's name and folder, no finding yet.
void StartSummary(CheckContext& ctx, const std::string& upper, double started) {
  Recreate(ctx.ResultRegistry);
  Recreate(ctx.AddressCache);
  Recreate(ctx.ListPositionCache);
  Recreate(ctx.PaymentSums);
  const std::string bareName = BareFileName(upper);
  auto summary = ctx.ResultRegistry->Items("SUMMARY");
  for (const char* level : {"10", "20", "30", "40"}) summary->Items(level)->Items("CNT")->SetAsInteger(0);
  summary->Items("PROVNUM")->SetAsInteger(0);
  RestartFileNames(ctx, bareName);
  summary->Items("IN_FNAME")->SetAsString(bareName);
  summary->Items("FOLDER")->SetAsString(upper.substr(0, upper.size() - bareName.size()));
  summary->Items("REGNUM")->SetAsString("");
  summary->Items("NAME")->SetAsString("");
  // The exchange protocol's start of the check: the call's, before the report was read.
  summary->Items("STARTTIME")->SetAsDateTime(started);
}

// The check of a report up to its protocols; the report's tree is gone when it returns.
void CheckContent(CheckContext& ctx, const std::string& FileName, const std::shared_ptr<const os::Folder>& folder,
                  bool summaryOnly, double started) {
  Recreate(ctx.Section6Totals);
  Recreate(ctx.HolidayCalendar);
  Recreate(ctx.PackageFacts);
  ctx.CheckedFiles.clear();
  ctx.Schemas = NewSchemaCache(ctx);

  std::optional<LoadedReport> report;
  LoadedReport& r = report.emplace(ctx, FileName, folder, summaryOnly);
  const std::string bareName = BareFileName(r.upper);
  LoadCalendarAhead(ctx, text::Copy(bareName, 20, 3));
  const bool loaded = r.file.Load();
  if (loaded) r.loan.emplace(ctx, r.file, r.upper);

  StartSummary(ctx, r.upper, started);
  LoadCalendar(ctx, text::Copy(bareName, 20, 3));
  auto summary = ctx.ResultRegistry->Items("SUMMARY");

  if (!loaded) {
    const auto& pe = r.doc.ParseError();
    // A file that could not be read, or holds no XML at all, is named by its reason alone, as a
    // package names its files: the parser's number belongs to a file it parsed.
    const std::string caption = r.file.Unreadable() || pe.notXml ? "" : "Ошибка " + std::to_string(pe.errorCode);
    AddError(ctx, pe.line, pe.linepos, "", r.upper, "STRUC", caption, pe.reason, pe.srcText, "40");
    summary->Items(kUnchecked)->SetAsString(pe.reason);
  } else {
    ctx.ReportRootPath = kCalcRootPath;
    for (const RecognitionRow& row : RecognitionTable()) {
      const xml::NodeList matched = r.doc.SelectNodes(Anchored(r, RowPath(row)));
      if (!matched.empty()) HandleRow(r, row, matched);
    }
    ctx.Section6Totals->Clear();

    const std::string regnum = summary->Items("REGNUM")->AsString();
    const std::string fromName = text::Copy(summary->Items("IN_FNAME")->AsString(), 20, 14);
    if (!r.summaryOnly && !regnum.empty() && regnum != fromName) {
      AddError(ctx, 0, 0, "", r.upper, "STRUC", "Ошибка",
               "Регистрационный номер страхователя не совпадает в имени файла (указан:" + fromName +
                   ") и в отчете (указан:" + regnum + ")",
               "", "30");
    }
    if (summary->Items("DOCTYPE")->AsString().empty()) {
      const std::string why = "Проверка данного типа документа не поддерживается программой";
      AddError(ctx, 0, 0, "", r.upper, "STRUC", "Ошибка", why, "", "40");
      summary->Items(kUnchecked)->SetAsString(why);
    }
  }

  // The protocols need the findings alone: the report's tree goes first, and its memory with it.
}

}  // namespace

void FileOutOfMemory(CheckContext& ctx, const std::string& FileName, double started) {
  // What was filed before may be half of it: the protocol holds the one finding of the memory.
  ctx.Schemas.reset();
  Recreate(ctx.Section6Totals);
  Recreate(ctx.PackageFacts);
  ctx.CheckedFiles.clear();
  xml::ReleaseFreedNodeMemory();
  const std::string upper = text::UpperCase(FileName);
  std::string message = os::OutOfMemoryMessage();
  StartSummary(ctx, upper, started);
  AddError(ctx, 0, 0, "", upper, "STRUC", "Ошибка", message, "", "40");
  ctx.ResultRegistry->Items("SUMMARY")->Items(kUnchecked)->SetAsString(message);
}

std::string UncheckedReason(const CheckContext& ctx) {
  const MultiArrayPtr summary = ctx.ResultRegistry->Lookup("SUMMARY");
  const MultiArrayPtr why = summary ? summary->Lookup(kUnchecked) : nullptr;
  return why ? why->AsString() : std::string();
}

std::string CheckReport(CheckContext& ctx, const std::string& FileName, std::string_view Mode, int SummaryOnly) {
  return CheckReport(ctx, FileName, nullptr, Mode, SummaryOnly);
}

std::string CheckReport(CheckContext& ctx, const std::string& FileName, const std::shared_ptr<const os::Folder>& folder,
                        std::string_view Mode, int SummaryOnly) {
  const double started = fmt::Now();
  // Memory that runs short anywhere (the validation, a check's stores, the reference database, the
  // protocol) ends the check with its one finding, once what it held is given back.
  bool shortOfMemory = false;
  try {
    CheckContent(ctx, FileName, folder, SummaryOnly != 0, started);
  } catch (const std::bad_alloc&) {
    shortOfMemory = true;
  }
  if (shortOfMemory) FileOutOfMemory(ctx, FileName, started);
  xml::ReleaseFreedNodeMemory();
  std::string result;
  try {
    result = WriteXmlProtocol(ctx, "XML");
    if (Mode == "HTML") result = TransformProtocolToHtml(ctx, std::move(result), UncheckedReason(ctx));
  } catch (const std::bad_alloc&) {
    if (shortOfMemory) throw;
    result.clear();
    result.shrink_to_fit();
    FileOutOfMemory(ctx, FileName, started);
    result = WriteXmlProtocol(ctx, "XML");
    if (Mode == "HTML") result = TransformProtocolToHtml(ctx, std::move(result), UncheckedReason(ctx));
  }
  return result;
}

}  // namespace rovlak
