// A small element tree for building report fixtures. Elements are addressed by paths of names
// ("A/B[2]/C", positions counted from 1); Set creates what a path lacks, in the order of creation,
// so a builder that creates elements in schema order gets a valid document, and a test changes
// one figure with one Set or Remove.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rovlak::test {

class XmlTree {
 public:
  explicit XmlTree(std::string rootName);
  XmlTree(const XmlTree& other);
  XmlTree& operator=(const XmlTree& other);
  ~XmlTree();

  // The element's text; creates the element (and what lies above it) when it is missing. A
  // position one past the last creates a new element of that name.
  XmlTree& Set(std::string_view path, std::string_view text);
  // Creates the element when it is missing and leaves its text alone.
  XmlTree& Ensure(std::string_view path);
  // Removes the element with everything below it; nothing when it is missing.
  XmlTree& Remove(std::string_view path);
  // Appends a copy of `child` (its root and all below) as the last element under `parentPath`,
  // which is created when missing. Cheap however many children the parent already has.
  XmlTree& Append(std::string_view parentPath, const XmlTree& child);
  // Renames the element (to make a misnamed one).
  XmlTree& Rename(std::string_view path, std::string_view name);

  bool Has(std::string_view path) const;
  std::string Text(std::string_view path) const;  // "" when missing
  std::size_t Count(std::string_view path) const;  // elements of the last step's name under its parent

  // UTF-8, no declaration; "&", "<" and ">" escaped. With lineBreaks, CR LF after every end tag,
  // as the files of a payer's program come.
  std::string Xml(bool lineBreaks = false) const;

 private:
  struct Node;
  std::unique_ptr<Node> root_;
};

}  // namespace rovlak::test
