// A small element tree for report fixtures: builders fill it element by element or by path, tests
// edit it by path, and it is written in the layout the fund's files come in.
//
// A path is a list of steps joined by "/": "Name" (the first such child) or "Name[n]" (the n-th,
// counted from 1). It is taken from the element it is applied to.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace rovlak::test {

enum class XmlLayout {
  kOneLine,     // everything on one line
  kLineBreaks,  // CR LF after every end tag, as the files of a payer's program come
  kIndented,    // every element on a line of its own, indented by two spaces, CR LF
};

class XmlElement {
 public:
  explicit XmlElement(std::string_view name, std::string text = {}) : name_(name), text_(std::move(text)) {}

  const std::string& Name() const { return name_; }
  const std::string& Text() const { return text_; }
  // Text as it is written into the file, not escaped ("ООО &quot;А&quot;").
  void SetRaw(std::string raw) { text_ = std::move(raw), raw_ = true; }
  void SetText(std::string text) { text_ = std::move(text), raw_ = false; }

  XmlElement& Add(std::string_view name, std::string text = {});
  // The same child added only when text is not empty.
  XmlElement& AddIf(std::string_view name, std::string text);
  std::vector<XmlElement>& Children() { return children_; }
  const std::vector<XmlElement>& Children() const { return children_; }

  // Throw std::out_of_range when the path selects nothing.
  XmlElement& At(std::string_view path);
  const XmlElement& At(std::string_view path) const;
  void Remove(std::string_view path);
  void Rename(std::string_view path, std::string_view name);
  // A new element placed before or after the one at path, among the same siblings.
  XmlElement& InsertBefore(std::string_view path, std::string_view name, std::string text = {});
  XmlElement& InsertAfter(std::string_view path, std::string_view name, std::string text = {});
  // A prepared element placed before the one at path.
  XmlElement& InsertBefore(std::string_view path, XmlElement element);

  bool Has(std::string_view path) const;
  std::string Text(std::string_view path) const;   // "" when missing
  std::size_t Count(std::string_view path) const;  // elements of the last step's name under its parent

  // Create what the path lacks, in the order of creation, so that a builder that goes in schema
  // order gets a valid document; a position one past the last creates a new element.
  XmlElement& Ensure(std::string_view path);
  XmlElement& Set(std::string_view path, std::string_view text);
  // A copy of `child` and all below it, as the last element under parentPath.
  XmlElement& Append(std::string_view parentPath, const XmlElement& child);

  // The element and all below it, UTF-8, "&", "<" and ">" escaped.
  std::string Xml(XmlLayout layout = XmlLayout::kOneLine) const;

 protected:
  void Write(std::string& out, XmlLayout layout, std::size_t depth) const;

 private:
  const XmlElement* Find(std::string_view path, const XmlElement** parent, std::size_t* index) const;
  XmlElement& Insert(std::string_view path, std::size_t offset, XmlElement element);
  std::size_t Place(std::string_view name, std::size_t position, std::size_t* count) const;

  std::string name_;
  std::string text_;
  bool raw_ = false;
  std::vector<XmlElement> children_;
};

// A document: its root element, written as a file.
class XmlTree : public XmlElement {
 public:
  explicit XmlTree(std::string_view rootName) : XmlElement(rootName) {}
  XmlElement& Root() { return *this; }
  const XmlElement& Root() const { return *this; }
  // UTF-8 text with an XML declaration naming windows-1251, ending in CR LF.
  std::string Document(XmlLayout layout) const;
  // The same in windows-1251: the bytes of the file.
  std::string Bytes(XmlLayout layout) const;
};

}  // namespace rovlak::test
