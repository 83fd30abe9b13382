// Reading the many rows of a large report. A row is read by the names of its elements; looking
// each name up on its own walks the row's children once per name, and long names that share their
// first dozens of bytes make each step of those walks slow: one walk that measures each child's
// name once serves them all. A table of many rows is walked for its total or its rows as rarely
// and as briefly as the element counts of the parse allow. And the nodes of a row that the loop
// reaches were written by the parser long before: fetched a few rows ahead, they no longer stall
// the loop.
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>

#include "platform/xml/internal.h"
#include "platform/xml/xml.h"

namespace rovlak::xml {

namespace {

// The name of an element without a namespace, as the path step selects it by name; empty for
// any other node.
std::string_view PlainName(const xmlNode* n) {
  if (n->type != XML_ELEMENT_NODE || n->ns != nullptr || n->name == nullptr) return {};
  return reinterpret_cast<const char*>(n->name);
}

bool IsPlainElement(const xmlNode* n, std::string_view name) {
  return !name.empty() && PlainName(n) == name;
}

constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

// How many elements of the name, without a namespace, the document of n holds, as its parse
// counted them; kUnknown for a document that this layer did not parse. With `all`, kUnknown too
// when some element of the document is in a namespace (the count leaves those out).
std::size_t InDocument(const xmlNode* n, std::string_view name, bool all) {
  const xmlDoc* doc = n->doc;
  if (doc == nullptr || doc->dict == nullptr || doc->_private == nullptr) return kUnknown;
  const auto* impl = static_cast<const Document::Impl*>(doc->_private);
  if (impl->doc != doc || (all && impl->namespaced)) return kUnknown;
  const xmlChar* interned =
      xmlDictExists(doc->dict, reinterpret_cast<const xmlChar*>(name.data()), static_cast<int>(name.size()));
  return interned == nullptr ? 0 : impl->elements.Of(interned);
}

bool HasChildren(const xmlNode* n) { return n != nullptr && n->type != XML_ATTRIBUTE_NODE; }

}  // namespace

Node Node::ChildNamedFromEnd(std::string_view name) const {
  if (!HasChildren(node_)) return Node();
  if (InDocument(node_, name, false) != 1) return ChildNamed(name);
  for (xmlNode* c = node_->last; c != nullptr; c = c->prev)
    if (IsPlainElement(c, name)) return Node(c);
  return Node();
}

Node Node::FirstChildElement(std::string_view qualifiedName) const {
  if (!HasChildren(node_)) return Node();
  for (xmlNode* c = node_->children; c != nullptr; c = c->next)
    if (detail::ElementIs(c, qualifiedName)) return Node(c);
  return Node();
}

NodeList Node::ChildElements(std::string_view name) const {
  NodeList out;
  if (!HasChildren(node_)) return out;
  // The count is looked up only for a long walk: a row of a few children costs no look-up.
  constexpr std::size_t kShortWalk = 64;
  std::size_t walked = 0, total = kUnknown;
  for (xmlNode* c = node_->children; c != nullptr; c = c->next) {
    if (detail::ElementIs(c, name)) out.emplace_back(c);
    if (++walked == kShortWalk) total = InDocument(node_, name, true);
    if (out.size() >= total) break;
  }
  return out;
}

void Node::ChildNamed(const std::string_view* names, std::size_t count, Node* found) const {
  std::fill(found, found + count, Node());
  if (!HasChildren(node_)) return;
  std::size_t missing = count;
  for (xmlNode* c = node_->children; c != nullptr && missing > 0; c = c->next) {
    const std::string_view name = PlainName(c);
    if (name.empty()) continue;
    for (std::size_t i = 0; i < count; ++i) {
      if (found[i] || names[i] != name) continue;
      found[i] = Node(c);
      --missing;
    }
  }
}

void PrefetchAhead(const NodeList& rows, std::size_t current) {
  constexpr std::size_t kAhead = 4;          // rows: enough to hide the wait, few enough to stay cached
  constexpr std::ptrdiff_t kLargest = 16384;  // bytes fetched of one row at most
  if (current + kAhead + 1 >= rows.size()) return;
  const char* from = reinterpret_cast<const char*>(rows[current + kAhead].node_);
  const char* to = reinterpret_cast<const char*>(rows[current + kAhead + 1].node_);
  // Rows out of order in memory (a document parsed across chunks) are skipped; the hint never faults.
  if (from == nullptr || to <= from) return;
  to = std::min(to, from + kLargest);
  for (; from < to; from += 64) __builtin_prefetch(from);
}

}  // namespace rovlak::xml
