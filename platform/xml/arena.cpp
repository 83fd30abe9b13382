// Node memory of parsed documents. A report of 20 MB becomes millions of small nodes; taking each
// from malloc and giving each back one by one (which also makes malloc merge its free lists in
// one long pass) costs a large share of a check. The parser's node callbacks draw from an arena
// instead, which the document releases as a whole after libxml2 has walked the tree to free it.
//
// Arena memory is taken from one address range reserved once, so telling an arena pointer from a
// malloc'd one is a comparison; libxml2's allocator hooks forward everything else to the allocator
// they replaced. Structures (nodes, attributes: xmlMalloc) and texts (strings and buffers:
// xmlMallocAtomic) come from chunks of their own: only texts are ever resized, so only they carry
// their size, and a node costs no more than itself.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/xml/internal.h"

namespace rovlak::xml::detail {

namespace {

constexpr std::size_t kChunk = std::size_t{2} << 20;
constexpr std::size_t kReserve = std::size_t{64} << 30;  // address space only: nothing is committed
constexpr std::size_t kLargest = 512;                   // larger blocks come from malloc
constexpr std::size_t kHeader = 8;                      // a text block's usable size, for realloc
constexpr std::size_t kKeptChunks = 128;                // released chunks kept committed for reuse
constexpr std::size_t kChunksBetweenLooks = 4;          // how often the parse looks at the memory left

xmlFreeFunc g_free = nullptr;
xmlMallocFunc g_malloc = nullptr;
xmlMallocFunc g_mallocAtomic = nullptr;
xmlReallocFunc g_realloc = nullptr;

// The reserved range and its chunks: handed out from `next`, given back to `spare` (committed) or
// `unused` (returned to the system).
struct Region {
  std::uintptr_t base = 0;
  std::uintptr_t end = 0;
  std::mutex mutex;
  std::size_t next = 0;
  std::vector<std::uintptr_t> spare;
  std::vector<std::uintptr_t> unused;
};

Region& TheRegion() {
  static Region* r = [] {
    auto* region = new Region;
    void* p = ::mmap(nullptr, kReserve + kChunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      const auto raw = reinterpret_cast<std::uintptr_t>(p);
      region->base = (raw + kChunk - 1) & ~(kChunk - 1);
      region->end = region->base + kReserve;
    }
    return region;
  }();
  return *r;
}

std::atomic<std::uintptr_t> g_base{0};
std::atomic<std::uintptr_t> g_end{0};
// Per chunk of the range: whether its blocks carry their size (a text chunk).
std::atomic<bool> g_sized[kReserve / kChunk];

std::size_t ChunkIndex(std::uintptr_t a) { return (a - g_base.load(std::memory_order_relaxed)) / kChunk; }

inline bool InRegion(const void* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  return a >= g_base.load(std::memory_order_relaxed) && a < g_end.load(std::memory_order_relaxed);
}

// A committed chunk, or 0 when the range is used up or cannot be committed.
std::uintptr_t TakeChunk() {
  Region& r = TheRegion();
  std::lock_guard lock(r.mutex);
  if (!r.spare.empty()) {
    const std::uintptr_t c = r.spare.back();
    r.spare.pop_back();
    return c;
  }
  std::uintptr_t c = 0;
  if (!r.unused.empty()) {
    c = r.unused.back();
    r.unused.pop_back();
  } else if (r.base != 0 && r.base + (r.next + 1) * kChunk <= r.end) {
    c = r.base + r.next++ * kChunk;
  } else {
    return 0;
  }
  if (::mprotect(reinterpret_cast<void*>(c), kChunk, PROT_READ | PROT_WRITE) != 0) {
    r.unused.push_back(c);
    return 0;
  }
  return c;
}

// Whatever still points into a chunk given back faults instead of reading memory that is no longer
// its own.
void Uncommit(Region& r, std::uintptr_t c) {
  ::madvise(reinterpret_cast<void*>(c), kChunk, MADV_DONTNEED);
  ::mprotect(reinterpret_cast<void*>(c), kChunk, PROT_NONE);
  r.unused.push_back(c);
}

void GiveChunks(const std::vector<std::uintptr_t>& chunks) {
  Region& r = TheRegion();
  std::lock_guard lock(r.mutex);
  for (const std::uintptr_t c : chunks) {
    if (r.spare.size() < kKeptChunks) r.spare.push_back(c);
    else Uncommit(r, c);
  }
}

thread_local NodeArena* t_arena = nullptr;

inline std::size_t BlockSize(const void* p) {
  std::uint64_t size;
  std::memcpy(&size, static_cast<const char*>(p) - kHeader, sizeof size);
  return size;
}

// No structure of a tree is larger than kLargest: a larger one is the parser's (its dictionary).
void* ArenaMalloc(std::size_t size) {
  if (t_arena != nullptr && size <= kLargest) {
    if (void* p = t_arena->Allocate(size, false)) return p;
    t_arena->Escaped();
  }
  return g_malloc(size);
}

void* ArenaMallocAtomic(std::size_t size) {
  if (t_arena != nullptr) {
    if (size <= kLargest)
      if (void* p = t_arena->Allocate(size, true)) return p;
    t_arena->Escaped();
  }
  return g_mallocAtomic(size);
}

void ArenaFree(void* p) {
  if (p == nullptr) return;
  if (InRegion(p)) {
    if (t_arena != nullptr) t_arena->Forget(p);
    return;
  }
  g_free(p);
}

void* ArenaRealloc(void* p, std::size_t size) {
  if (p == nullptr) return ArenaMallocAtomic(size);
  if (RefusesGrowth(p, size)) return nullptr;
  if (!InRegion(p)) return g_realloc(p, size);
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  if (!g_sized[ChunkIndex(a)].load(std::memory_order_relaxed)) {
    // A structure of unknown size: what its chunk holds from it on covers it.
    const std::size_t rest = kChunk - (a & (kChunk - 1));
    void* moved = ArenaMallocAtomic(size);
    if (moved != nullptr) std::memcpy(moved, p, std::min(size, rest));
    return moved;
  }
  const std::size_t old = BlockSize(p);
  if (size <= old) return p;
  if (t_arena != nullptr) {
    if (t_arena->Extend(p, size)) return p;
  }
  void* moved = ArenaMallocAtomic(size);
  if (moved != nullptr) std::memcpy(moved, p, old);
  return moved;
}

char* ArenaStrdup(const char* s) {
  const std::size_t n = std::strlen(s) + 1;
  auto* p = static_cast<char*>(ArenaMallocAtomic(n));
  if (p != nullptr) std::memcpy(p, s, n);
  return p;
}

}  // namespace

void InstallArenaAllocator() {
  if (xmlGcMemGet(&g_free, &g_malloc, &g_mallocAtomic, &g_realloc, nullptr) != 0) return;
  // Without the reserved range every block comes from malloc, and the parse limits still hold.
  if (Region& r = TheRegion(); r.base != 0) {
    g_base.store(r.base, std::memory_order_relaxed);
    g_end.store(r.end, std::memory_order_relaxed);
  }
  xmlGcMemSetup(ArenaFree, ArenaMalloc, ArenaMallocAtomic, ArenaRealloc, ArenaStrdup);
}

void ReleaseSpareChunks() {
  Region& r = TheRegion();
  std::lock_guard lock(r.mutex);
  for (const std::uintptr_t c : r.spare) Uncommit(r, c);
  r.spare.clear();
}

}  // namespace rovlak::xml::detail

namespace rovlak::xml {

void ReleaseFreedNodeMemory() { detail::ReleaseSpareChunks(); }

}  // namespace rovlak::xml

namespace rovlak::xml::detail {

NodeArena::~NodeArena() {
  if (!chunks_.empty()) GiveChunks(chunks_);
}

void* NodeArena::Allocate(std::size_t size, bool sized) {
  Pool& pool = sized ? texts_ : structures_;
  const std::size_t header = sized ? kHeader : 0;
  const std::size_t need = header + ((std::max<std::size_t>(size, 1) + 7) & ~std::size_t{7});
  if (pool.end - pool.top < need) {
    const std::uintptr_t c = TakeChunk();
    if (c == 0) return nullptr;
    g_sized[ChunkIndex(c)].store(sized, std::memory_order_relaxed);
    chunks_.push_back(c);
    pool.top = c;
    pool.end = c + kChunk;
    if (chunks_.size() % kChunksBetweenLooks == 0) ArenaGrew(chunks_.size() * kChunk);
  }
  if (sized) {
    const std::uint64_t usable = need - kHeader;
    std::memcpy(reinterpret_cast<void*>(pool.top), &usable, sizeof usable);
  }
  pool.last = pool.top + header;
  pool.top += need;
  return reinterpret_cast<void*>(pool.last);
}

void NodeArena::Forget(void* p) {
  // The newest block, freed at once (a parser's temporary), gives its room back.
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  if (a == texts_.last && a != 0) {
    texts_.top = a - kHeader;
    texts_.last = 0;
  } else if (a == structures_.last && a != 0) {
    structures_.top = a;
    structures_.last = 0;
  }
}

bool NodeArena::Extend(void* p, std::size_t size) {
  if (reinterpret_cast<std::uintptr_t>(p) != texts_.last || texts_.last == 0) return false;
  const std::size_t usable = (size + 7) & ~std::size_t{7};
  if (texts_.end - texts_.last < usable) return false;
  const std::uint64_t u = usable;
  std::memcpy(reinterpret_cast<void*>(texts_.last - kHeader), &u, sizeof u);
  texts_.top = texts_.last + usable;
  return true;
}

ArenaScope::ArenaScope(NodeArena* arena) : previous_(t_arena) { t_arena = arena; }

ArenaScope::~ArenaScope() { t_arena = previous_; }

}  // namespace rovlak::xml::detail
