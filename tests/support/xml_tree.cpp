/*
 * Builds, edits and writes a tree of elements that hold their children by value. Path calls take
 * one step at a time off the path with TakeStep and resolve it with Place; Find repeats this for
 * read-only lookups, and At, Remove and Insert turn its failure into an exception. Ensure walks
 * the same way but creates what is missing, and Set and Append build on it. Adding or removing a
 * child can move its siblings in memory, so a reference returned earlier should not be used after
 * its parent's list has changed. Write recurses over the finished tree, and XmlTree adds the
 * declaration and the encoding.
 */
#include "tests/support/xml_tree.h"

#include <stdexcept>
#include <utility>

#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak::test {

namespace {

constexpr std::size_t kNone = std::string::npos;

// The name is a view into the caller's path, so a Step must not outlive that string.
struct Step {
  std::string_view name;
  std::size_t position;  // from 1
};

// Takes the first step off path.
Step TakeStep(std::string_view& path) {
  // Without a slash, find gives npos, substr takes the whole remainder as the last step, and path
  // becomes empty, which ends the callers' loops.
  const std::size_t slash = path.find('/');
  std::string_view part = path.substr(0, slash);
  path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  std::size_t position = 1;
  if (const std::size_t bracket = part.find('['); bracket != std::string_view::npos) {
    // std::stoul stops at the closing bracket, so "Row[12]" passes "12]" and yields 12. Brackets
    // that do not start with a number make it throw.
    position = std::stoul(std::string(part.substr(bracket + 1)));
    part = part.substr(0, bracket);
  }
  return {part, position};
}

[[noreturn]] void Missing(std::string_view path) { throw std::out_of_range("no element at " + std::string(path)); }

}  // namespace

XmlElement& XmlElement::Add(std::string_view name, std::string text) {
  return children_.emplace_back(name, std::move(text));
}

// When the text is empty this returns the element itself, not a child, so a call chained to the
// result would act on the parent.
XmlElement& XmlElement::AddIf(std::string_view name, std::string text) {
  if (text.empty()) return *this;
  return Add(name, std::move(text));
}

// The index among the children of the position-th one named name, or kNone; with count, also how
// many children bear that name.
std::size_t XmlElement::Place(std::string_view name, std::size_t position, std::size_t* count) const {
  std::size_t seen = 0;
  std::size_t found = kNone;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    // The counter advances only on a matching name, because || skips its right side otherwise.
    // Position 0 therefore never matches, which Count uses to get the number alone.
    if (children_[i].name_ != name || ++seen != position) continue;
    found = i;
    if (!count) break;
  }
  if (count) *count = seen;
  return found;
}

// Walks the steps; on success also tells the parent of the element found and its place there.
const XmlElement* XmlElement::Find(std::string_view path, const XmlElement** parent, std::size_t* index) const {
  const XmlElement* at = this;
  // Stays null for an empty path, which selects the element itself. Remove and Insert test for
  // this, since an element cannot reach its own siblings.
  const XmlElement* up = nullptr;
  std::size_t place = 0;
  while (!path.empty()) {
    const Step step = TakeStep(path);
    place = at->Place(step.name, step.position, nullptr);
    if (place == kNone) return nullptr;
    up = at;
    at = &at->children_[place];
  }
  if (parent) *parent = up;
  if (index) *index = place;
  return at;
}

const XmlElement& XmlElement::At(std::string_view path) const {
  const XmlElement* e = Find(path, nullptr, nullptr);
  if (!e) Missing(path);
  return *e;
}

// Casting const away is sound because this overload is called on a non-const element, whose
// descendants it owns.
XmlElement& XmlElement::At(std::string_view path) {
  return const_cast<XmlElement&>(std::as_const(*this).At(path));
}

bool XmlElement::Has(std::string_view path) const { return Find(path, nullptr, nullptr) != nullptr; }

std::string XmlElement::Text(std::string_view path) const {
  const XmlElement* e = Find(path, nullptr, nullptr);
  return e ? e->text_ : std::string();
}

// A position in the last step is ignored: "A/B[2]" counts all B children of the first A. A missing
// parent gives 0.
std::size_t XmlElement::Count(std::string_view path) const {
  const std::size_t slash = path.rfind('/');
  const XmlElement* parent = slash == std::string_view::npos ? this : Find(path.substr(0, slash), nullptr, nullptr);
  if (!parent || path.empty()) return 0;
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t count = 0;
  parent->Place(TakeStep(last).name, 0, &count);
  return count;
}

// Later siblings move up, so after removing "B[1]" the former "B[2]" answers to "B[1]".
void XmlElement::Remove(std::string_view path) {
  const XmlElement* parent = nullptr;
  std::size_t index = 0;
  if (!Find(path, &parent, &index) || !parent) Missing(path);
  auto& siblings = const_cast<XmlElement*>(parent)->children_;
  siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(index));
}

void XmlElement::Rename(std::string_view path, std::string_view name) { At(path).name_ = std::string(name); }

XmlElement& XmlElement::Insert(std::string_view path, std::size_t offset, XmlElement element) {
  const XmlElement* parent = nullptr;
  std::size_t index = 0;
  if (!Find(path, &parent, &index) || !parent) Missing(path);
  auto& siblings = const_cast<XmlElement*>(parent)->children_;
  // With offset 1 on the last child this is the end of the vector, where insert appends.
  return *siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index + offset), std::move(element));
}

XmlElement& XmlElement::InsertBefore(std::string_view path, std::string_view name, std::string text) {
  return Insert(path, 0, XmlElement(name, std::move(text)));
}

XmlElement& XmlElement::InsertAfter(std::string_view path, std::string_view name, std::string text) {
  return Insert(path, 1, XmlElement(name, std::move(text)));
}

XmlElement& XmlElement::InsertBefore(std::string_view path, XmlElement element) {
  return Insert(path, 0, std::move(element));
}

XmlElement& XmlElement::Ensure(std::string_view path) {
  const std::string_view whole = path;
  XmlElement* at = this;
  while (!path.empty()) {
    const Step step = TakeStep(path);
    std::size_t count = 0;
    std::size_t place = at->Place(step.name, step.position, &count);
    if (place == kNone) {
      // Only the next free position may be created: with one B present, "B[2]" adds a second and
      // "B[3]" throws. Steps created earlier in the same path remain after the throw.
      if (step.position != count + 1) throw std::invalid_argument("no element before " + std::string(whole));
      at->children_.emplace_back(step.name);
      place = at->children_.size() - 1;
    }
    at = &at->children_[place];
  }
  return *at;
}

// Goes through SetText, so an element filled by SetRaw is escaped again from here on.
XmlElement& XmlElement::Set(std::string_view path, std::string_view text) {
  XmlElement& e = Ensure(path);
  e.SetText(std::string(text));
  return e;
}

XmlElement& XmlElement::Append(std::string_view parentPath, const XmlElement& child) {
  return Ensure(parentPath).children_.emplace_back(child);
}

// An element's own text comes before its children. In the indented layout a childless element
// stays on one line, while one with children breaks after its start tag and indents its end tag to
// match.
void XmlElement::Write(std::string& out, XmlLayout layout, std::size_t depth) const {
  const bool indented = layout == XmlLayout::kIndented;
  if (indented) out.append(depth * 2, ' ');
  out += '<';
  out += name_;
  out += '>';
  out += raw_ ? text_ : xml::EscapeText(text_);
  if (!children_.empty()) {
    if (indented) out += "\r\n";
    for (const XmlElement& c : children_) c.Write(out, layout, depth + 1);
    if (indented) out.append(depth * 2, ' ');
  }
  out += "</";
  out += name_;
  out += '>';
  if (layout != XmlLayout::kOneLine) out += "\r\n";
}

std::string XmlElement::Xml(XmlLayout layout) const {
  std::string out;
  Write(out, layout, 0);
  return out;
}

std::string XmlTree::Document(XmlLayout layout) const {
  std::string out = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";
  Write(out, layout, 0);
  // The one-line layout puts no line break after the root, so it is added here; the other layouts
  // already end in one.
  if (!out.ends_with("\r\n")) out += "\r\n";
  return out;
}

// A character that windows-1251 lacks is written as "?" by the default conversion.
std::string XmlTree::Bytes(XmlLayout layout) const { return text::ToCp1251(Document(layout)); }

}  // namespace rovlak::test
