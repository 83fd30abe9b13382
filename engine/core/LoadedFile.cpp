#include "engine/core/LoadedFile.h"

#include <cerrno>

#include "engine/core/Context.h"
#include "engine/core/Registry.h"
#include "engine/core/ReportText.h"
#include "engine/files/PackageFiles.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/reading.h"

namespace rovlak {

namespace {

// The escaped report text is the file read as windows-1251 (or by its byte-order mark) with every
// "&" written as "&amp;". A windows-1251 file without a mark and without any "&" gives exactly the
// tree already loaded, so that tree serves and the file is not parsed twice. What the loader saw of
// the bytes decides; a declaration beyond the first bytes leaves the question open (false).
bool TextDocumentIsTheLoadedOne(const xml::Document& doc) {
  if (doc.SourceHasAmpersand()) return false;
  const std::string_view bytes = doc.SourceHead();
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0 || bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0)
    return false;
  return xml::SourceReading(doc).cp1251 && text::UpperCase(DeclaredEncoding(bytes)) == "WINDOWS-1251";
}

}  // namespace

LoadedFile::LoadedFile(const std::string& realPath) : file_(NamedFile(realPath)) {}

LoadedFile::LoadedFile(const PackageFile& file) : file_(file) {}

bool LoadedFile::Load() {
  xmlText_.reset();
  textDoc_.reset();
  textDocIsDoc_ = false;
  fileRootOnly_.reset();
  // What the listing found to be no regular file of the folder is never opened, whatever stands
  // there now.
  int fd = -1;
  if (file_.unreadable != 0) errno = file_.unreadable;
  else if (!file_.folder) errno = ENOENT;
  else fd = file_.folder->Open(file_.name, xml::kMaxFileBytes);
  const bool ok = doc_.LoadOpened(fd, fd < 0 ? errno : 0);
  readError_ = doc_.ReadError();
  return ok;
}

bool LoadedFile::Unchanged() const {
  const int fd = doc_.SourceDescriptor();
  if (!doc_.Loaded() || fd < 0) return true;
  return file_.folder && file_.folder->Holds(file_.name, fd) && doc_.SourceUnchanged();
}

void NoteIfChanged(CheckContext& ctx, const LoadedFile& file, std::string_view shownName) {
  if (!file.Unchanged()) AddFileChanged(ctx, shownName);
}

std::string LoadedFile::Anchored(std::string path) {
  if (!fileRootOnly_) fileRootOnly_ = doc_.Count("/ФайлЗЮК") == 1 && doc_.ElementsNamed("ФайлЗЮК") == 1;
  return *fileRootOnly_ ? text::ReplaceAll(path, "//ФайлЗЮК/", "/ФайлЗЮК/") : path;
}

const std::string& LoadedFile::XmlText() {
  if (!xmlText_) xmlText_ = doc_.Xml();
  return *xmlText_;
}

xml::Document& LoadedFile::TextDoc() {
  if (!textDoc_ && !textDocIsDoc_) {
    if (TextDocumentIsTheLoadedOne(doc_)) {
      textDocIsDoc_ = true;
    } else {
      auto text = std::make_unique<xml::Document>();
      // A file read as windows-1251 that is not may not parse: the file-level check then reads an
      // empty document, as it always did. Memory that ran short ends the check of the file.
      LoadReportTextDocument(doc_, *text);
      if (!text->Loaded() && text->ParseError().errorCode == xml::kOutOfMemoryCode)
        throw xml::Error(text->ParseError().reason);
      textDoc_ = std::move(text);
    }
  }
  return textDocIsDoc_ ? doc_ : *textDoc_;
}

ParsedFileLoan::ParsedFileLoan(CheckContext& ctx, LoadedFile& file, std::string shownName)
    : ctx_(ctx), file_(file), realPath_(file.RealPath()), shownName_(std::move(shownName)) {
  if (file.Loaded()) lent_ = ctx_.ParsedFiles.try_emplace(realPath_, &file).second;
}

ParsedFileLoan::~ParsedFileLoan() {
  if (!lent_) return;
  ctx_.ParsedFiles.erase(realPath_);
  try {
    NoteIfChanged(ctx_, file_, shownName_);
  } catch (const std::exception&) {  // memory ran short: the finding cannot be filed
  }
}

FileOfCall::FileOfCall(CheckContext& ctx, const PackageFile& file) : ctx_(ctx), shownName_(file.upperName) {
  if (const auto held = ctx.ParsedFiles.find(file.realPath); held != ctx.ParsedFiles.end()) {
    file_ = held->second;
  } else {
    own_ = std::make_unique<LoadedFile>(file);
    file_ = own_.get();
  }
}

FileOfCall::~FileOfCall() {
  if (!own_) return;
  try {
    NoteIfChanged(ctx_, *own_, shownName_);
  } catch (const std::exception&) {  // memory ran short: the finding cannot be filed
  }
}

bool FileOfCall::Load() { return own_ ? own_->Load() : file_->Loaded(); }

}  // namespace rovlak
