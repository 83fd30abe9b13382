#include "tests/support/xml_tree.h"

#include <stdexcept>

#include "platform/text/text.h"

namespace rovlak::test {

XmlElement& XmlElement::Add(std::string_view name, std::string text) {
  return children_.emplace_back(name, std::move(text));
}

XmlElement& XmlElement::AddIf(std::string_view name, std::string text) {
  if (text.empty()) return *this;
  return Add(name, std::move(text));
}

// Walks the steps; on success also tells the parent of the element found and its place there.
XmlElement* XmlElement::Find(std::string_view path, XmlElement** parent, std::size_t* index) {
  XmlElement* at = this;
  XmlElement* up = nullptr;
  std::size_t place = 0;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    std::size_t nth = 1;
    if (const std::size_t bracket = step.find('['); bracket != std::string_view::npos) {
      nth = std::stoul(std::string(step.substr(bracket + 1)));
      step = step.substr(0, bracket);
    }
    XmlElement* next = nullptr;
    for (std::size_t i = 0; i < at->children_.size(); ++i) {
      if (at->children_[i].name_ == step && --nth == 0) {
        next = &at->children_[i];
        place = i;
        break;
      }
    }
    if (!next) return nullptr;
    up = at;
    at = next;
  }
  if (parent) *parent = up;
  if (index) *index = place;
  return at;
}

XmlElement& XmlElement::At(std::string_view path) {
  XmlElement* e = Find(path, nullptr, nullptr);
  if (!e) throw std::out_of_range("no element at " + std::string(path));
  return *e;
}

bool XmlElement::Has(std::string_view path) { return Find(path, nullptr, nullptr) != nullptr; }

void XmlElement::Remove(std::string_view path) {
  XmlElement* parent = nullptr;
  std::size_t index = 0;
  if (!Find(path, &parent, &index) || !parent) throw std::out_of_range("no element at " + std::string(path));
  parent->children_.erase(parent->children_.begin() + static_cast<std::ptrdiff_t>(index));
}

XmlElement& XmlElement::Insert(std::string_view path, std::size_t offset, XmlElement element) {
  XmlElement* parent = nullptr;
  std::size_t index = 0;
  if (!Find(path, &parent, &index) || !parent) throw std::out_of_range("no element at " + std::string(path));
  auto it = parent->children_.insert(parent->children_.begin() + static_cast<std::ptrdiff_t>(index + offset),
                                     std::move(element));
  return *it;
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

namespace {
void Escape(std::string& out, const std::string& s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}
}  // namespace

void XmlElement::Write(std::string& out, int depth) const {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += '<';
  out += name_;
  out += '>';
  if (children_.empty()) {
    if (raw_) out += text_;
    else Escape(out, text_);
  } else {
    out += "\r\n";
    for (const XmlElement& c : children_) c.Write(out, depth + 1);
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  }
  out += "</";
  out += name_;
  out += ">\r\n";
}

std::string XmlTree::Xml() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";
  root_.Write(out, 0);
  return out;
}

std::string XmlTree::Bytes() const { return text::ToCp1251(Xml()); }

}  // namespace rovlak::test
