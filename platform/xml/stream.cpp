// Reading a file at a few paths without building its tree: a push parse over its pieces, with the
// callbacks that would build nodes left out.
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/os/os.h"
#include "platform/xml/internal.h"

namespace rovlak::xml {

namespace {

struct Query {
  std::vector<std::string> steps;  // the first anywhere, each next one a child
  bool text = false;
  std::size_t keep = SIZE_MAX;
};

struct StreamState {
  xmlParserCtxtPtr ctxt = nullptr;
  std::vector<Query> queries;
  // The queries by their last step, so that an element is matched against its own only.
  std::unordered_map<std::string, std::vector<std::size_t>> byLast;
  // The names of the open elements; an element in a namespace no plain step selects.
  std::vector<std::string> open;
  std::vector<bool> plain;
  FirstTexts* result = nullptr;
  std::vector<std::size_t> capturing;  // per query: the depth of the element whose text it takes, 0 for none
  std::size_t capturingCount = 0;
  bool failed = false;
  bool sawRoot = false;
};

StreamState* StateOf(void* ctx) { return static_cast<StreamState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

void Fail(void* ctx) {
  StreamState* st = StateOf(ctx);
  st->failed = true;
  st->ctxt->wellFormed = 0;
  xmlStopParser(st->ctxt);
}

void OnError(void* ctx, xmlErrorPtr err) noexcept {
  if (err != nullptr && err->level >= XML_ERR_ERROR && ctx != nullptr) StateOf(ctx)->failed = true;
}

// A DOCTYPE is a parse error here as in LoadFile: nothing inside it is read.
void OnInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { Fail(ctx); }

xmlParserInputPtr OnResolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

void OnStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int, int,
             const xmlChar**) {
  StreamState* st = StateOf(ctx);
  try {
    st->sawRoot = true;
    st->open.emplace_back(reinterpret_cast<const char*>(localname));
    st->plain.push_back(uri == nullptr);
    const auto it = st->byLast.find(st->open.back());
    if (it == st->byLast.end()) return;
    for (const std::size_t q : it->second) {
      if (st->result->texts[q]) continue;  // the first element only
      const std::vector<std::string>& steps = st->queries[q].steps;
      if (steps.size() > st->open.size()) continue;
      const std::size_t from = st->open.size() - steps.size();
      bool match = true;
      for (std::size_t i = 0; i < steps.size() && match; ++i)
        match = st->plain[from + i] && st->open[from + i] == steps[i];
      if (!match) continue;
      st->result->texts[q] = std::string();
      if (st->queries[q].text) {
        st->capturing[q] = st->open.size();
        ++st->capturingCount;
      }
    }
  } catch (...) {
    Fail(ctx);
  }
}

void OnEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  StreamState* st = StateOf(ctx);
  if (st->capturingCount > 0) {
    for (std::size_t& depth : st->capturing) {
      if (depth == st->open.size()) depth = 0, --st->capturingCount;
    }
  }
  if (!st->open.empty()) st->open.pop_back(), st->plain.pop_back();
}

// Text and CDATA sections both make an element's text, as Node::Text reads it.
void OnText(void* ctx, const xmlChar* ch, int len) {
  StreamState* st = StateOf(ctx);
  if (st->capturingCount == 0) return;
  try {
    for (std::size_t q = 0; q < st->capturing.size(); ++q) {
      if (st->capturing[q] == 0) continue;
      std::string& text = *st->result->texts[q];
      const std::size_t keep = st->queries[q].keep, room = keep > text.size() ? keep - text.size() : 0;
      if (static_cast<std::size_t>(len) > room) st->result->cut[q] = true;
      text.append(reinterpret_cast<const char*>(ch), std::min(room, static_cast<std::size_t>(len)));
    }
  } catch (...) {
    Fail(ctx);
  }
}

constexpr std::size_t kPiece = 256 * 1024;

}  // namespace

FirstTexts ReadFirstTexts(const std::string& path, const std::vector<TextQuery>& queries,
                          const std::function<bool()>& stop) {
  detail::EnsureInit();
  FirstTexts result;
  result.texts.resize(queries.size());
  result.cut.resize(queries.size());
  StreamState st;
  st.result = &result;
  st.capturing.assign(queries.size(), 0);
  for (std::size_t i = 0; i < queries.size(); ++i) {
    std::string_view p = queries[i].path;
    if (!p.starts_with("//")) throw Error("not a plain path: " + queries[i].path);
    p.remove_prefix(2);
    Query q;
    q.text = queries[i].text;
    q.keep = queries[i].keep;
    for (std::size_t slash; !p.empty(); p.remove_prefix(slash == std::string_view::npos ? p.size() : slash + 1)) {
      slash = p.find('/');
      q.steps.emplace_back(p.substr(0, slash));
    }
    if (q.steps.empty()) throw Error("not a plain path: " + queries[i].path);
    st.byLast[q.steps.back()].push_back(i);
    st.queries.push_back(std::move(q));
  }

  const int fd = os::OpenRegularFile(path, kMaxFileBytes);
  if (fd < 0) {
    result.readError = errno;
    return result;
  }
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  xmlSAXVersion(&sax, 2);
  sax.internalSubset = OnInternalSubset;
  sax.externalSubset = nullptr;
  sax.resolveEntity = OnResolveEntity;
  sax.startElementNs = OnStart;
  sax.endElementNs = OnEnd;
  sax.characters = OnText;
  sax.ignorableWhitespace = OnText;
  sax.cdataBlock = OnText;
  // Nothing else makes a node: the memory taken does not grow with the file.
  sax.comment = nullptr;
  sax.processingInstruction = nullptr;
  sax.reference = nullptr;
  sax.serror = OnError;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, path.c_str());
  if (ctxt == nullptr) {
    ::close(fd);
    throw Error("Не удалось создать анализатор XML");
  }
  st.ctxt = ctxt;
  ctxt->_private = &st;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
  {
    detail::ErrorCapture capture(OnError, ctxt);
    std::string piece(kPiece, '\0');
    std::uint64_t total = 0;
    for (;;) {
      if (stop && stop()) {
        result.stopped = true;
        break;
      }
      const ssize_t n = ::read(fd, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.readError = errno;
        break;
      }
      total += static_cast<std::uint64_t>(n);
      if (total > kMaxFileBytes) {
        result.readError = EFBIG;
        break;
      }
      xmlParseChunk(ctxt, piece.data(), static_cast<int>(n), n == 0 ? 1 : 0);
      if (n == 0 || st.failed || !ctxt->wellFormed || ctxt->disableSAX) break;
    }
  }
  result.parsed = !result.stopped && result.readError == 0 && !st.failed && ctxt->wellFormed && st.sawRoot;
  if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
  xmlFreeParserCtxt(ctxt);
  xmlResetLastError();
  ::close(fd);
  return result;
}

}  // namespace rovlak::xml
