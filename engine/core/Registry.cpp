/*
 * Writes findings, documents and file names into ResultRegistry, a tree in which a list is a node
 * with children numbered from 1 and a CNT child holding the last number used. AddErrorFull does
 * the filing for the other functions that raise a finding: it stores the record in its group and
 * raises the totals in SUMMARY, whose PROVNUM numbers findings across groups. FileFindingsNotHeld
 * copies records itself and has to keep the same counts in step. Findings said once per call are
 * guarded by a mark or flag that the test itself sets.
 */
#include "engine/core/Registry.h"

#include <map>
#include <set>

#include "engine/core/Context.h"
#include "engine/core/ReferenceData.h"
#include "engine/core/ReportText.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {
// Increments the integer held by node; an absent or non-positive count restarts at 1.
std::int32_t Bump(const MultiArrayPtr& node) {
  const std::int32_t v = node->AsInteger();
  const std::int32_t next = v > 0 ? v + 1 : 1;
  node->SetAsInteger(next);
  return next;
}

// Whether a level code heads its finding as an error. Only "above 20" matters, so the value is
// capped rather than overflowing on a long run of digits.
bool IsErrorLevel(std::string_view level) {
  int n = 0;
  for (char c : level) {
    if (c < '0' || c > '9') return false;
    // Once n passes 20, any further digit pins it at 21: "999" runs 9, 99, 21 and is an error.
    // "20" stops at 20 and is a warning, as is an empty level, which leaves n at 0.
    n = n > 20 ? 21 : n * 10 + (c - '0');
  }
  return n > 20;
}
}  // namespace

std::string EscapeAmp(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    if (c == '&') r += "&amp;";
    else r += c;
  }
  return r;
}

std::string BareFileName(std::string_view path) {
  // A path without a separator comes back whole; one that ends in a separator gives an empty name.
  const auto p = path.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

void AddErrorFull(CheckContext& ctx, std::int32_t Line, std::int32_t Column, std::string_view Title,
                  std::string_view FileName, std::string_view Group, std::string_view Caption,
                  std::string_view Text, std::string_view Node, std::string_view Level,
                  std::string_view Code, std::string_view XPath) {
  auto& reg = ctx.ResultRegistry;
  auto summary = reg->Items("SUMMARY");
  std::string code(Code);
  // Only a finding without a code of its own draws on PROVNUM, so an explicit code leaves no gap
  // in the running numbers.
  if (code.empty()) code = std::to_string(Bump(summary->Items("PROVNUM")));
  auto group = reg->Items(Group);
  // The new count is also the key of the record. Readers walk from 1 to CNT, so a record must not
  // be added without raising it.
  const std::int32_t n = Bump(group->Items("CNT"));
  // A second tally, by level over all groups; it has to rise once for each record filed.
  Bump(summary->Items(Level)->Items("CNT"));
  auto rec = group->Items(n);
  rec->Items("CAPTION")->SetAsString(EscapeAmp(Caption));
  rec->Items("TXT")->SetAsString(EscapeAmp(Text));
  rec->Items("NODE")->SetAsString(EscapeAmp(Node));
  // The level is kept as given, because FileFindingsNotHeld reads it back as the key of the
  // level's tally.
  rec->Items("TYP")->SetAsString(std::string(Level));
  rec->Items("ZAGOLOVOK")->SetAsString((IsErrorLevel(Level) ? "Ошибка " : "Предупреждение ") + EscapeAmp(Title));
  rec->Items("CHFILENAME")->SetAsString(BareFileName(FileName));
  rec->Items("STR")->SetAsString(std::to_string(Line));
  rec->Items("GRF")->SetAsString(std::to_string(Column));
  rec->Items("CODEUPP")->SetAsString(std::move(code));
  rec->Items("XPATH")->SetAsString(std::string(XPath));
}

void AddError(CheckContext& ctx, std::int32_t Line, std::int32_t Column, std::string_view Title,
              std::string_view FileName, std::string_view Group, std::string_view Caption,
              std::string_view Text, std::string_view Node, std::string_view Level) {
  AddErrorFull(ctx, Line, Column, Title, FileName, Group, Caption, Text, Node, Level, {}, {});
}

void AddErrorWithRuleId(CheckContext& ctx, std::int32_t Line, std::int32_t Column, std::string_view Title,
                        std::string_view FileName, std::string_view Group, std::string_view Caption,
                        std::string_view Text, std::string_view Node, std::string_view Level,
                        std::string_view) {
  AddErrorFull(ctx, Line, Column, Title, FileName, Group, Caption, Text, Node, Level, {}, {});
}

void AppendFileName(CheckContext& ctx, std::string_view name, std::string_view separator) {
  const MultiArrayPtr summary = ctx.ResultRegistry->Items("SUMMARY");
  const MultiArrayPtr fname = summary->Items("FNAME");
  const std::string current = fname->AsString();
  // The separator goes only between names: "a.xml" and then "b.xml" give "a.xml,b.xml" with the
  // default one.
  fname->SetAsString(current.empty() ? std::string(name) : current + std::string(separator) + std::string(name));
  const MultiArrayPtr files = summary->Items("FILES");
  // A name filed twice gets two numbers here; CheckedFileNames drops the repeats when it reads the
  // list.
  files->Items(Bump(files->Items("CNT")))->SetAsString(std::string(name));
}

void RestartFileNames(CheckContext& ctx, std::string_view name) {
  const MultiArrayPtr summary = ctx.ResultRegistry->Items("SUMMARY");
  summary->Items("FNAME")->SetAsString("");
  // Clearing the node takes CNT along with the names, so the next AppendFileName numbers from 1
  // again.
  summary->Items("FILES")->Clear();
  if (!name.empty()) AppendFileName(ctx, name);
}

std::vector<std::string> CheckedFileNames(const CheckContext& ctx) {
  std::vector<std::string> names;
  // Reads through Lookup with a null check at each step, so a call that has listed no file yet
  // gives an empty result.
  const MultiArrayPtr summary = ctx.ResultRegistry->Lookup("SUMMARY");
  const MultiArrayPtr files = summary ? summary->Lookup("FILES") : MultiArrayPtr();
  if (!files) return names;
  std::set<std::string> seen;
  const MultiArrayPtr count = files->Lookup("CNT");
  for (std::int32_t i = 1, n = count ? count->AsInteger() : 0; i <= n; ++i) {
    const MultiArrayPtr name = files->Lookup(i);
    // The set only filters while the vector keeps the order of first appearance: A, B, A gives A,
    // B. Names are compared exactly, letter case included.
    if (name && seen.insert(name->AsString()).second) names.push_back(name->AsString());
  }
  return names;
}

namespace {

// What a finding says: every field but its running number. A file is named in any letter case, as
// the lists that name it are read.
std::string FindingKey(IMultiArray& record) {
  std::string key;
  for (int i = 0; i < record.Count(); ++i) {
    const Variant field = record.KeyAt(i);
    const std::string name = field.ToString();
    if (name == "CODEUPP") continue;
    const std::string value = record.ItemAt(i)->AsString();
    // The two control characters mark the end of the name and of the value, so that text moving
    // from one field to its neighbour cannot produce the same key. Fields are joined in stored
    // order, so two records match only if that order is the same.
    key += name;
    key += '\x1f';
    key += name == "CHFILENAME" || name == "FNAME" ? text::UpperCase(value) : value;
    key += '\x1e';
  }
  return key;
}

}  // namespace

void FileFindingsNotHeld(CheckContext& ctx, IMultiArray& other) {
  const MultiArrayPtr& registry = ctx.ResultRegistry;
  const MultiArrayPtr summary = registry->Items("SUMMARY");
  for (int g = 0; g < other.Count(); ++g) {
    const Variant groupKey = other.KeyAt(g);
    // SUMMARY holds totals, not findings; the totals of the call's registry are raised below for
    // each record actually copied. Groups whose key is not text are passed over too.
    if (!groupKey.IsText() || groupKey.Text() == "SUMMARY") continue;
    IMultiArray& from = *other.ItemAt(g);
    const MultiArrayPtr fromCount = from.Lookup("CNT");
    const std::int32_t n = fromCount ? fromCount->AsInteger() : 0;
    if (n <= 0) continue;
    const MultiArrayPtr group = registry->Items(groupKey.Text());
    // How many times each finding is held, counted before this group receives any copy. Two equal
    // findings in other with none held are therefore both filed, as the first copy does not count
    // against the second.
    std::map<std::string, int> held;
    for (std::int32_t i = 1, heldCount = group->Items("CNT")->AsInteger(); i <= heldCount; ++i)
      if (const MultiArrayPtr rec = group->Lookup(i)) ++held[FindingKey(*rec)];
    for (std::int32_t i = 1; i <= n; ++i) {
      const MultiArrayPtr rec = from.Lookup(i);
      if (!rec) continue;
      // Each match uses up one held occurrence: with 2 held and 3 equal ones in other, the first
      // two are skipped and the third is copied.
      if (auto at = held.find(FindingKey(*rec)); at != held.end() && at->second > 0) {
        --at->second;
        continue;
      }
      // The fields are copied directly and not through AddErrorFull, because they were escaped
      // when first filed and "&amp;" would turn into "&amp;amp;". The copied CODEUPP is the number
      // from the other registry and is replaced just after the loop.
      const MultiArrayPtr copy = group->Items(Bump(group->Items("CNT")));
      for (int f = 0; f < rec->Count(); ++f) copy->Items(rec->KeyAt(f))->SetAsString(rec->ItemAt(f)->AsString());
      // Address records carry no running number; the others take the call's next.
      if (rec->Lookup("CODEUPP")) copy->Items("CODEUPP")->SetAsString(std::to_string(Bump(summary->Items("PROVNUM"))));
      const MultiArrayPtr level = rec->Lookup("TYP");
      // A record without a TYP field is tallied under the empty level.
      Bump(summary->Items(level ? level->AsString() : std::string())->Items("CNT"));
    }
  }
}

void AddUnparsedFileFinding(CheckContext& ctx, const std::string& realPath, std::string_view shownName,
                            const xml::ParseErrorRecord& error) {
  // AddReportTextParseFinding sets the same mark, so whichever comes first files the finding. When
  // the mark was already set, the file name is not appended here either.
  if (!MarkParseErrorFiled(ctx, realPath)) return;
  AddError(ctx, error.line, error.linepos, "", shownName, "STRUC", "", error.reason, "", "40");
  AppendFileName(ctx, shownName);
}

void AddUnlistedFolderFinding(CheckContext& ctx, std::string_view folder, int listError) {
  if (listError == 0) return;
  AddError(ctx, 0, 0, kCompletenessTitle, "", "ПАКЕТ", "30",
           "Комплектность пакета не проверена: не удалось получить список файлов папки " +
               std::string(folder.empty() ? "." : folder) + " (" +
               os::ErrorText(listError) + "). Проверены только файлы, указанные в проверяемом отчете",
           "", "30");
}

void AddDocument(CheckContext& ctx, std::string_view DocType, std::int32_t Count) {
  auto doc = ctx.ResultRegistry->Items("SUMMARY")->Items("DOC");
  // Entries are numbered in the order of the calls; a document type given twice gets two entries,
  // and their counts are not added up.
  const std::int32_t n = Bump(doc->Items("CNT"));
  auto entry = doc->Items(n);
  entry->Items("DOCTYPE")->SetAsString(std::string(DocType));
  entry->Items("DOCCOUNT")->SetAsInteger(Count);
}

void AddContentNotChecked(CheckContext& ctx, std::string_view FileName) {
  AddError(ctx, 0, 0, "", FileName, "STRUC", "Ошибка",
           "Проверка содержимого документа данного типа не поддерживается программой", "", "40");
}

void AddCheckInterrupted(CheckContext& ctx, std::string_view FileName, std::string_view reason) {
  AddError(ctx, 0, 0, "", FileName, "STRUC", "Ошибка", "Проверка файла прервана: " + std::string(reason), "", "40");
}

void AddFileChanged(CheckContext& ctx, std::string_view FileName) {
  // Keyed apart from every path (no path holds a NUL).
  if (!MarkFileChecked(ctx, std::string(1, '\0') + std::string(FileName), "changed")) return;
  AddError(ctx, 0, 0, "", FileName, "STRUC", "Ошибка", xml::FileChangedMessage(), "", "40");
}

void AddDatabaseLost(CheckContext& ctx, std::string_view Title, std::string_view FileName, std::string_view from) {
  // LossToSay must be tested last and once, since asking it uses up the single true answer. The
  // log line and the finding below both depend on that one answer.
  if (ctx.fmDM == nullptr || !ctx.fmDM->LossToSay()) return;
  const std::string& reason = ctx.fmDM->LostReason();
  ctx.fmDM->WriteErrorLog("Справочная база данных потеряна во время проверки, начиная с " + std::string(from) +
                          ", проверки по ней не выполнены: " + reason);
  AddError(ctx, 0, 0, Title, FileName, "STRUC", "Ошибка",
           "Справочная база данных потеряна во время проверки (" + reason + "): начиная с " + std::string(from) +
               ", проверки по справочной базе не выполнены, остальные проверки выполнены (см. CheckErr.log)",
           "", "40");
}

void AddCheckFailure(CheckContext& ctx, std::string_view FileName, const std::exception& e) {
  // The pointer form of the cast gives null for other exceptions instead of throwing. A changed
  // file is filed once per shown name, while an interrupted check is filed each time.
  if (dynamic_cast<const xml::FileChanged*>(&e) != nullptr) AddFileChanged(ctx, FileName);
  else AddCheckInterrupted(ctx, FileName, e.what());
}

}  // namespace rovlak
