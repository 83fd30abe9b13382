/*
 * Keeps a tree of nodes behind a single root pointer and edits it by path. Each public call splits
 * its path with Steps and follows it from the root with Nth, one step at a time. Ensure is the
 * call that creates missing nodes, and Set and Append run it first and then walk again. Remove and
 * Rename leave the tree unchanged when the path finds nothing, and an empty path stands for the
 * root.
 */
#include "tests/support/xmltree.h"

#include <stdexcept>

namespace rovlak::test {

// Children are held by value, so copying a node copies everything below it. Growing or erasing in
// the vector invalidates pointers to its nodes.
struct XmlTree::Node {
  std::string name;
  std::string text;
  std::vector<Node> children;
};

namespace {

struct Step {
  std::string_view name;
  std::size_t position;  // from 1
};

std::vector<Step> Steps(std::string_view path) {
  std::vector<Step> steps;
  while (!path.empty()) {
    const auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    std::size_t position = 1;
    if (const auto bracket = part.find('['); bracket != std::string_view::npos) {
      // The length leaves out both brackets: for "B[12]" it is 5 - 1 - 2 = 2, which picks "12".
      position = std::stoul(std::string(part.substr(bracket + 1, part.size() - bracket - 2)));
      part = part.substr(0, bracket);
    }
    steps.push_back({part, position});
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return steps;
}

// A template so that const and non-const callers share it. The loop runs on after a match because
// count must cover all children of that name; position 0 finds none and only counts.
template <class N>
N* Nth(N& parent, const Step& step, std::size_t* count = nullptr) {
  std::size_t seen = 0;
  N* found = nullptr;
  for (auto& child : parent.children) {
    if (child.name != step.name) continue;
    if (++seen == step.position) found = &child;
  }
  if (count) *count = seen;
  return found;
}

void Escape(std::string& out, std::string_view s) {
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
}

template <class N>
void Write(std::string& out, const N& n, bool lineBreaks) {
  out += "<" + n.name + ">";
  Escape(out, n.text);
  for (const auto& c : n.children) Write(out, c, lineBreaks);
  out += "</" + n.name + ">";
  if (lineBreaks) out += "\r\n";
}

}  // namespace

XmlTree::XmlTree(std::string rootName) : root_(new Node{std::move(rootName), {}, {}}) {}
// Copies the whole tree, so the two trees share no nodes.
XmlTree::XmlTree(const XmlTree& other) : root_(new Node(*other.root_)) {}
XmlTree& XmlTree::operator=(const XmlTree& other) {
  root_ = std::make_unique<Node>(*other.root_);
  return *this;
}
// Defined here, where Node is complete, as std::unique_ptr needs in order to delete it.
XmlTree::~XmlTree() = default;

XmlTree& XmlTree::Ensure(std::string_view path) {
  Node* node = root_.get();
  for (const Step& step : Steps(path)) {
    std::size_t count = 0;
    Node* next = Nth(*node, step, &count);
    if (!next) {
      // With two B children "B[3]" is created, while "B[4]" throws because it would leave a gap.
      if (step.position != count + 1) throw std::invalid_argument("no element before " + std::string(path));
      node->children.push_back({std::string(step.name), {}, {}});
      // Taken after push_back, which may have moved the earlier children.
      next = &node->children.back();
    }
    node = next;
  }
  return *this;
}

XmlTree& XmlTree::Set(std::string_view path, std::string_view text) {
  Ensure(path);
  Node* node = root_.get();
  // Needs no null check: Ensure has either created every step or thrown.
  for (const Step& step : Steps(path)) node = Nth(*node, step);
  node->text = std::string(text);
  return *this;
}

XmlTree& XmlTree::Append(std::string_view parentPath, const XmlTree& child) {
  Ensure(parentPath);
  Node* node = root_.get();
  for (const Step& step : Steps(parentPath)) node = Nth(*node, step);
  node->children.push_back(*child.root_);
  return *this;
}

XmlTree& XmlTree::Remove(std::string_view path) {
  const auto steps = Steps(path);
  Node* node = root_.get();
  // Stops at the parent, since erasing needs the vector that holds the element.
  for (std::size_t i = 0; node && i + 1 < steps.size(); ++i) node = Nth(*node, steps[i]);
  if (!node || steps.empty()) return *this;
  if (const Node* target = Nth(*node, steps.back())) {
    for (auto it = node->children.begin(); it != node->children.end(); ++it)
      if (&*it == target) {
        // The erase invalidates the iterator, so the loop must end right after it.
        node->children.erase(it);
        break;
      }
  }
  return *this;
}

XmlTree& XmlTree::Rename(std::string_view path, std::string_view name) {
  Node* node = root_.get();
  for (const Step& step : Steps(path)) {
    node = Nth(*node, step);
    if (!node) return *this;
  }
  node->name = std::string(name);
  return *this;
}

bool XmlTree::Has(std::string_view path) const {
  const Node* node = root_.get();
  for (const Step& step : Steps(path)) {
    node = Nth(*node, step);
    if (!node) return false;
  }
  return true;
}

std::string XmlTree::Text(std::string_view path) const {
  const Node* node = root_.get();
  for (const Step& step : Steps(path)) {
    node = Nth(*node, step);
    if (!node) return {};
  }
  return node->text;
}

std::size_t XmlTree::Count(std::string_view path) const {
  const auto steps = Steps(path);
  const Node* node = root_.get();
  for (std::size_t i = 0; node && i + 1 < steps.size(); ++i) node = Nth(*node, steps[i]);
  if (!node || steps.empty()) return 0;
  std::size_t count = 0;
  // Position 0 replaces any position given in the last step, so "A/B[2]" counts every B under A.
  Nth(*node, {steps.back().name, 0}, &count);
  return count;
}

std::string XmlTree::Xml(bool lineBreaks) const {
  std::string out;
  Write(out, *root_, lineBreaks);
  return out;
}

}  // namespace rovlak::test
