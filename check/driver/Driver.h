// The check driver: one report file in, its protocol text out; the stores of the context are left
// filled for the caller.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace rovlak {

struct CheckContext;
namespace xml {
class TransformSink;
}
namespace os {
class Folder;
}

// FileName is the report's path as the caller gave it; Mode "HTML" asks for the HTML form;
// SummaryOnly other than 0 stops after the summary.
std::string CheckReport(CheckContext& ctx, const std::string& FileName, std::string_view Mode, int SummaryOnly);
// The same with the report's folder as the caller opened it (the folder part of FileName): the report
// and every file of its folder are read through it.
std::string CheckReport(CheckContext& ctx, const std::string& FileName, const std::shared_ptr<const os::Folder>& folder,
                        std::string_view Mode, int SummaryOnly);
// Sets the call's stores to the one level-40 finding of a check of FileName that memory ran short
// for, begun at `started`.
void FileOutOfMemory(CheckContext& ctx, const std::string& FileName, double started);
// Of the stores CheckReport or FileOutOfMemory filled: why the report was not checked at all (it
// could not be read, its type is not known, memory ran short), the text of the protocol's finding
// that says so; empty for a report that was checked.
std::string UncheckedReason(const CheckContext& ctx);

// The XML protocol turned into HTML with ProtocolTemplate/Rovlak.xsl from the library's folder; a
// page of a report that was not checked at all says so at its head, with `unchecked`
// (UncheckedReason), which the XML protocol does not carry. The text is given up once parsed: a
// protocol of many findings is large.
std::string TransformProtocolToHtml(const CheckContext& ctx, std::string xmlProtocol, const std::string& unchecked);
// The same page handed to `sink` as it is written, never whole.
void TransformProtocolToHtml(const CheckContext& ctx, std::string xmlProtocol, const std::string& unchecked,
                             xml::TransformSink& sink);

}  // namespace rovlak
