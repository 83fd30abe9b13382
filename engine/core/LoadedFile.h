// A report file parsed once, for every check that reads it.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/files/PackageFiles.h"
#include "platform/xml/xml.h"

namespace rovlak {

struct CheckContext;

// The document read from the file's own bytes serves the schema and every content rule. The
// file-level check alone reads the document of the escaped report text (LoadReportTextDocument); it is
// made when first asked for, and is the same tree when the file reads the same both ways
// (windows-1251, no byte-order mark, no "&").
class LoadedFile {
 public:
  // A report handed in by its path: its folder is opened here, once (NamedFile), and the report is
  // read beneath it as any file of the folder is. A file of a report's folder is read through the
  // folder its listing opened. Neither is ever read out of its folder, and nothing is read until Load.
  explicit LoadedFile(const std::string& realPath);
  explicit LoadedFile(const PackageFile& file);
  LoadedFile(const LoadedFile&) = delete;
  LoadedFile& operator=(const LoadedFile&) = delete;

  // Opens the file once and parses it as it reads it; whatever is read of it later (a quoted line,
  // the text document) is read through that descriptor and checked against the bytes parsed, which
  // are not kept. False on a parse error or when the file could not be read (ParseError says why;
  // Unreadable tells the latter).
  bool Load();
  bool Unreadable() const { return readError_ != 0; }
  // Whether the name the file was opened by still leads to the file parsed, and that file still
  // holds the bytes parsed, whole and nothing more (read again: a small cost against the parse).
  // True for a file that did not parse.
  bool Unchanged() const;

  // The path the file is known by, and the file as its folder was opened: what it names (its package,
  // a pack) is looked up through that folder.
  const std::string& RealPath() const { return file_.realPath; }
  const PackageFile& Entry() const { return file_; }
  bool Loaded() const { return doc_.Loaded(); }
  const xml::ParseErrorRecord& ParseError() const { return doc_.ParseError(); }

  xml::Document& Doc() { return doc_; }
  // The document's own serialisation, made once.
  const std::string& XmlText();
  // The document of the escaped report text, for the file-level check. Throws xml::Error when the
  // file changed since it was parsed, or memory ran short.
  xml::Document& TextDoc();

  // A path from "//ФайлЗЮК/" makes the selection walk every node of the report. When the document
  // element is the one ФайлЗЮК element, the path is made to start at the root, which reaches the
  // same nodes.
  std::string Anchored(std::string path);

 private:
  PackageFile file_;
  int readError_ = 0;
  xml::Document doc_;
  std::optional<std::string> xmlText_;
  std::unique_ptr<xml::Document> textDoc_;
  bool textDocIsDoc_ = false;
  std::optional<bool> fileRootOnly_;
};

// Files the change finding under shownName when the file is not the one parsed (Unchanged). Before
// the protocols are written, every file a check read is looked at so: a finding never rests on
// bytes the file no longer holds, and a clean verdict never on a file that is not there any more.
void NoteIfChanged(CheckContext& ctx, const LoadedFile& file, std::string_view shownName);

// Lends a parsed file to the steps of the call while it lives (CheckContext::ParsedFiles). When the
// loan ends, the file is looked at as NoteIfChanged does, under shownName.
class ParsedFileLoan {
 public:
  ParsedFileLoan(CheckContext& ctx, LoadedFile& file, std::string shownName);
  ~ParsedFileLoan();
  ParsedFileLoan(const ParsedFileLoan&) = delete;
  ParsedFileLoan& operator=(const ParsedFileLoan&) = delete;

 private:
  CheckContext& ctx_;
  LoadedFile& file_;
  std::string realPath_;
  std::string shownName_;
  bool lent_ = false;
};

// A file of a report's folder as a step reads it: the tree the call holds of it already, or the file
// parsed here.
// A file parsed here is looked at as NoteIfChanged does, under its upper-case name, when the step is
// done with it.
class FileOfCall {
 public:
  FileOfCall(CheckContext& ctx, const PackageFile& file);
  ~FileOfCall();
  FileOfCall(const FileOfCall&) = delete;
  FileOfCall& operator=(const FileOfCall&) = delete;
  // Loads the file unless the call holds it; as LoadedFile::Load.
  bool Load();
  LoadedFile& File() { return *file_; }

 private:
  CheckContext& ctx_;
  std::string shownName_;
  std::unique_ptr<LoadedFile> own_;
  LoadedFile* file_ = nullptr;
};

}  // namespace rovlak
