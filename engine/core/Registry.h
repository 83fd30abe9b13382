// Filing findings and document entries in ResultRegistry.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <new>
#include <string_view>
#include <vector>

namespace rovlak {

struct CheckContext;
class IMultiArray;
namespace xml {
struct ParseErrorRecord;
}

// Levels: "10" and "20" are warnings, "30" and "40" errors ("40": unreadable or unsupported file).
void AddErrorFull(CheckContext& ctx, std::int32_t Line, std::int32_t Column, std::string_view Title,
                  std::string_view FileName, std::string_view Group, std::string_view Caption,
                  std::string_view Text, std::string_view Node, std::string_view Level,
                  std::string_view Code, std::string_view XPath);

void AddError(CheckContext& ctx, std::int32_t Line, std::int32_t Column, std::string_view Title,
              std::string_view FileName, std::string_view Group, std::string_view Caption,
              std::string_view Text, std::string_view Node, std::string_view Level);

// The rule identifier is accepted and not stored: the finding is numbered like any other.
void AddErrorWithRuleId(CheckContext& ctx, std::int32_t Line, std::int32_t Column, std::string_view Title,
                        std::string_view FileName, std::string_view Group, std::string_view Caption,
                        std::string_view Text, std::string_view Node, std::string_view Level,
                        std::string_view RuleId);

void AddDocument(CheckContext& ctx, std::string_view DocType, std::int32_t Count);

// The files a call ran, in the order they ran: SUMMARY/FNAME is the text the XML protocol prints,
// the names joined as each check joins them ("," by default, ", " by some pack checks); SUMMARY/
// FILES keeps each name whole, for the exchange protocol's one entry per file.
void AppendFileName(CheckContext& ctx, std::string_view name, std::string_view separator = ",");
// The files begin again: none, or `name` alone.
void RestartFileNames(CheckContext& ctx, std::string_view name = {});
// The names of SUMMARY/FILES in order, each once.
std::vector<std::string> CheckedFileNames(const CheckContext& ctx);

// Files into the call's registry the findings of `other`, a registry that a check ran into on its
// own, that the call's registry does not hold yet: each under the next running number. A finding
// the call's registry holds n times is left out n times; the running number alone does not make a
// finding another.
void FileFindingsNotHeld(CheckContext& ctx, IMultiArray& other);

// The finding of a file that a package or batch check found and could not parse: group "STRUC",
// level "40", empty caption, the parser's line, position and reason, filed under shownName once per
// file and call (a checker may have filed it already), which is then also listed in SUMMARY/FNAME
// so that the exchange protocol carries it.
void AddUnparsedFileFinding(CheckContext& ctx, const std::string& realPath, std::string_view shownName,
                            const xml::ParseErrorRecord& error);

// The caption of the package's completeness findings.
inline constexpr const char* kCompletenessTitle = "при проверке комплектности пакета";

// Where the folder of a package or batch cannot be listed (`listError`, an errno value: a folder the
// user may pass through but not read), only the files its report names were found: one level-30
// finding of the package, in group "ПАКЕТ", says that its completeness was not checked and why, so
// that the verdict never reads clean for the files no check saw. Nothing for 0.
void AddUnlistedFolderFinding(CheckContext& ctx, std::string_view folder, int listError);

// The level-40 finding of a file whose type has no content check yet: its structure was checked,
// its content was not, and the protocol must not read as a clean result.
void AddContentNotChecked(CheckContext& ctx, std::string_view FileName);

// The level-40 finding of a check that failed on one file: "Проверка файла прервана: " + reason.
void AddCheckInterrupted(CheckContext& ctx, std::string_view FileName, std::string_view reason);

// The level-40 finding of a file that no longer holds the bytes its check parsed (group "STRUC",
// the text of xml::FileChangedMessage()), filed once per shown name and call.
void AddFileChanged(CheckContext& ctx, std::string_view FileName);

// The finding of an exception that ended a check of a file: AddFileChanged for a file that changed,
// else AddCheckInterrupted with its message.
void AddCheckFailure(CheckContext& ctx, std::string_view FileName, const std::exception& e);

// The reference database lost during the call (TfmDM::Lost), said once: one level-40 finding of
// group "STRUC" and one line of the error log, both naming where the look-ups stopped (`from`, as in
// "адреса документа №5 файла X") and why. Later calls say nothing: the checks that need no look-up
// go on, and those that need one are left out.
void AddDatabaseLost(CheckContext& ctx, std::string_view Title, std::string_view FileName, std::string_view from);

// Runs one check on one file. An exception inside it keeps what was filed before, becomes one
// level-40 finding naming the file, and the caller goes on; false then. Memory that ran short ends
// the whole check instead (CheckReport).
template <class Check>
bool RunGuarded(CheckContext& ctx, std::string_view FileName, Check&& check) {
  try {
    check();
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    AddCheckFailure(ctx, FileName, e);
    return false;
  }
}

// Every "&" as "&amp;", also one that already begins an entity.
std::string EscapeAmp(std::string_view s);

// The part of a path after its last "/" or "\".
std::string BareFileName(std::string_view path);

}  // namespace rovlak
