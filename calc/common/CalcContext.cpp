/*
 * Builds the state of one checker run and backs the calls the rules make on it. The constructor
 * renews the stores in the shared CheckContext, then finds the report root and reads the year
 * through it. Value and Figure read back what a checker has since written to ReportValues, and
 * File adds the run's title and file name to a finding before FileFinding hands it to AddError.
 */
#include "calc/common/CalcContext.h"

#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "engine/core/Registry.h"
#include "platform/format/format.h"
#include "rates/RateTable.h"

namespace rovlak::calc {

void FileFinding(CheckContext& ctx, std::string_view Title, std::string_view FileName, const Finding& finding,
                 std::string_view text) {
  AddError(ctx, finding.line, finding.column, Title, FileName, finding.group, finding.caption, text, "",
           finding.level);
}

std::string CalcProfile::RootPath() const {
  std::string path(underFile ? "//ФайлЗЮК/" : kPackPrefix);
  path.append(rootElement).append("/");
  return path;
}

double Today() { return fmt::Date(); }

CalcContext::CalcContext(CheckContext& context, const CalcProfile& p, std::string fileName,
                         const PackageFile& file, const xml::Document& doc)
    : ctx(context), profile(p), FileName(std::move(fileName)), Source(file) {
  Recreate(ctx.ReportValues);
  BuildRateTable(ctx.RateTable);
  ctx.ReportRootPath = profile.RootPath();
  // RootPath ends in "/" so that element names can be appended to it, but a path to select must
  // not, hence the last character is cut here.
  const std::string rootPath = ctx.ReportRootPath.substr(0, ctx.ReportRootPath.size() - 1);
  root = doc.SelectSingleNode(rootPath);
  // Text resolves its path against root, so root has to be selected first.
  YearText = Text(profile.yearElement);
  Year = fmt::StrToIntDef(YearText, 0);
}

double CalcContext::Value(std::string_view line, std::string_view column) const {
  const MultiArrayPtr l = ctx.ReportValues->Lookup(line);
  const MultiArrayPtr c = l ? l->Lookup(column) : nullptr;
  return c ? c->AsFloat() : 0;
}

fmt::Amount CalcContext::Figure(std::string_view line, std::string_view column) const {
  const MultiArrayPtr l = ctx.ReportValues->Lookup(line);
  const MultiArrayPtr c = l ? l->Lookup(column) : nullptr;
  return c ? c->AsAmount() : fmt::Amount();
}

void CalcContext::File(const Finding& finding, std::string_view text) const {
  FileFinding(ctx, Title, FileName, finding, text);
}

}  // namespace rovlak::calc
