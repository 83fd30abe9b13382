// A small element tree for writing report fixtures: builders fill it, tests edit it by element
// path, and it is written as windows-1251 with CR LF line ends.
//
// A path is a list of steps joined by "/": "Name" (the first such child) or "Name[n]" (the n-th,
// counted from 1). It is taken from the element it is applied to.
#pragma once
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace rovlak::test {

class XmlElement {
 public:
  explicit XmlElement(std::string_view name, std::string text = {}) : name_(name), text_(std::move(text)) {}

  std::string_view Name() const { return name_; }
  const std::string& Text() const { return text_; }
  // Text as it is written into the file, not escaped ("ООО &quot;А&quot;").
  void SetRaw(std::string raw) { text_ = std::move(raw), raw_ = true; }
  void SetText(std::string text) { text_ = std::move(text), raw_ = false; }

  // Names must outlive the tree: literals, or texts kept by the caller (see XmlTree::Intern).
  XmlElement& Add(std::string_view name, std::string text = {});
  // The same child added only when text is not empty.
  XmlElement& AddIf(std::string_view name, std::string text);
  std::vector<XmlElement>& Children() { return children_; }
  const std::vector<XmlElement>& Children() const { return children_; }

  // Throws std::out_of_range when the path selects nothing.
  XmlElement& At(std::string_view path);
  bool Has(std::string_view path);
  void Remove(std::string_view path);
  // A new element placed before or after the one at path, among the same siblings.
  XmlElement& InsertBefore(std::string_view path, std::string_view name, std::string text = {});
  XmlElement& InsertAfter(std::string_view path, std::string_view name, std::string text = {});
  // A prepared element placed before the one at path.
  XmlElement& InsertBefore(std::string_view path, XmlElement element);

  void Write(std::string& out, int depth) const;

 private:
  XmlElement* Find(std::string_view path, XmlElement** parent, std::size_t* index);
  XmlElement& Insert(std::string_view path, std::size_t offset, XmlElement element);

  std::string_view name_;
  std::string text_;
  bool raw_ = false;
  std::vector<XmlElement> children_;
};

// The document: its root element and the texts of names added by tests.
class XmlTree {
 public:
  explicit XmlTree(std::string_view rootName) : root_(rootName) {}
  // Moving keeps the interned names in place; a copy would not.
  XmlTree(XmlTree&&) = default;
  XmlTree(const XmlTree&) = delete;
  XmlTree& operator=(const XmlTree&) = delete;
  XmlElement& Root() { return root_; }
  // Keeps a copy of a name for the life of the tree.
  std::string_view Intern(std::string_view name) { return names_.emplace_back(name); }
  // UTF-8 text with an XML declaration naming windows-1251, lines ending in CR LF.
  std::string Xml() const;
  // The same in windows-1251: the bytes of the file.
  std::string Bytes() const;

 private:
  std::deque<std::string> names_;
  XmlElement root_;
};

}  // namespace rovlak::test
