// Reading a person's elements by name, child by child: cheaper than an XPath per value, and an
// absent element is a null node that reads as "".
#pragma once
#include <array>
#include <cstddef>
#include <string_view>

#include "platform/xml/xml.h"

namespace rovlak {

// The first child element of that name; null when there is none (or the parent is null).
inline xml::Node Child(const xml::Node& parent, std::string_view name) { return parent.FirstChildElement(name); }

// The element at a path of child names ("ФИО/Фамилия"); null when a step is missing.
inline xml::Node ChildPath(xml::Node node, std::string_view path) {
  while (node && !path.empty()) {
    const std::size_t slash = path.find('/');
    node = Child(node, path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return node;
}

// The first child element of each of the names, in one pass over the children that ends once
// every name is found; null for a name that has none.
template <std::size_t N>
std::array<xml::Node, N> ChildrenByName(const xml::Node& parent, const std::array<std::string_view, N>& names) {
  std::array<xml::Node, N> out{};
  std::size_t found = 0;
  for (xml::Node c = parent.FirstChild(); c && found < N; c = c.NextSibling()) {
    const std::string_view name = c.LocalName();
    if (name.empty()) continue;
    for (std::size_t i = 0; i < N; ++i) {
      if (name == names[i]) {
        if (!out[i]) {
          out[i] = c;
          ++found;
        }
        break;
      }
    }
  }
  return out;
}

// Every child element of that name, in document order.
inline xml::NodeList ChildrenNamed(const xml::Node& parent, std::string_view name) {
  xml::NodeList out;
  for (xml::Node c = parent.FirstChild(); c; c = c.NextSibling())
    if (c.IsElement(name)) out.push_back(c);
  return out;
}

}  // namespace rovlak
