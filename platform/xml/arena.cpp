// Node memory of parsed documents. A report of 20 MB becomes millions of small nodes; taking each
// from malloc and giving each back one by one (which also makes malloc merge its free lists in
// one long pass) costs a large share of a check. The parser's node callbacks draw from an arena
// instead, which the document releases as a whole after libxml2 has walked the tree to free it.
//
// Arena memory comes in chunks mapped one by one on their own 2 MiB boundaries, and a table of two
// bits per chunk of the address space tells an arena pointer from a malloc'd one. The table is paged:
// a page of 4 KiB covers 32 GiB and is mapped when the first chunk there is, so a process holds a page
// or two of it; its directory is 32 KiB of static data. Nothing else is reserved ahead: under an
// address-space limit (RLIMIT_AS) the tree takes the chunks it uses (and, while one is mapped, twice a
// chunk for a moment to find its boundary) and no more, so the memory watch sees what is left and a
// larger limit never leaves a check less room. libxml2's allocator hooks forward everything else to the allocator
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

#include "platform/os/thread_slot.h"
#include "platform/xml/internal.h"

namespace rovlak::xml::detail {

namespace {

constexpr std::size_t kChunk = std::size_t{2} << 20;
constexpr int kChunkShift = 21;
// User addresses of x86-64 and AArch64 with 4-level page tables; a chunk mapped above is given back
// and its blocks come from malloc.
constexpr std::size_t kAddressSpace = std::size_t{1} << 47;
constexpr std::size_t kSlots = kAddressSpace / kChunk;
constexpr std::size_t kLargest = 512;                   // larger blocks come from malloc
constexpr std::size_t kHeader = 8;                      // a text block's usable size, for realloc
constexpr std::size_t kKeptChunks = 128;                // released chunks kept mapped for reuse
constexpr std::size_t kChunksBetweenLooks = 4;          // how often the parse looks at the memory left

xmlFreeFunc g_free = nullptr;
xmlMallocFunc g_malloc = nullptr;
xmlMallocFunc g_mallocAtomic = nullptr;
xmlReallocFunc g_realloc = nullptr;

// Two bits per chunk slot of the address space: whether the arena holds it, and whether its blocks
// carry their size (a text chunk). A page of bits is mapped when the first chunk of its stretch is,
// and stays; a slot without its page is no arena's.
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kSlotsPerPage = kPageBytes * 8 / 2;
constexpr std::size_t kPages = kSlots / kSlotsPerPage;
using BitWord = std::atomic<std::uint64_t>;
std::atomic<BitWord*> g_pages[kPages];
bool g_installed = false;

struct Spare {
  std::mutex mutex;
  std::vector<std::uintptr_t> chunks;  // given back, still mapped
};

Spare& TheSpare() {
  static Spare* s = new Spare;
  return *s;
}

inline std::size_t SlotOf(std::uintptr_t a) { return a >> kChunkShift; }

// Which bit of a slot: held by the arena, or a text chunk's.
enum SlotBit : std::size_t { kHeld = 0, kSized = 1 };

inline bool Bit(std::size_t slot, SlotBit which) {
  const BitWord* page = g_pages[slot / kSlotsPerPage].load(std::memory_order_acquire);
  if (page == nullptr) return false;
  const std::size_t bit = 2 * (slot % kSlotsPerPage) + which;
  return (page[bit >> 6].load(std::memory_order_relaxed) >> (bit & 63)) & 1;
}

// The slot's page of bits, mapped when missing; null when no page can be had.
BitWord* PageFor(std::size_t slot) {
  std::atomic<BitWord*>& entry = g_pages[slot / kSlotsPerPage];
  BitWord* page = entry.load(std::memory_order_acquire);
  if (page != nullptr) return page;
  void* fresh = ::mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (fresh == MAP_FAILED) return nullptr;
  if (entry.compare_exchange_strong(page, static_cast<BitWord*>(fresh), std::memory_order_acq_rel))
    return static_cast<BitWord*>(fresh);
  ::munmap(fresh, kPageBytes);  // another thread's page stands
  return page;
}

// Only for a slot whose page is there (a chunk mapped through TakeChunk).
inline void SetBit(std::size_t slot, SlotBit which, bool on) {
  BitWord* page = g_pages[slot / kSlotsPerPage].load(std::memory_order_acquire);
  const std::size_t bit = 2 * (slot % kSlotsPerPage) + which;
  const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
  if (on) page[bit >> 6].fetch_or(mask, std::memory_order_relaxed);
  else page[bit >> 6].fetch_and(~mask, std::memory_order_relaxed);
}

inline bool InRegion(const void* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  return a < kAddressSpace && Bit(SlotOf(a), kHeld);
}

inline bool Sized(std::uintptr_t a) { return Bit(SlotOf(a), kSized); }

// A mapped chunk on its own boundary, or 0 when none can be had.
std::uintptr_t MapChunk() {
  void* p = ::mmap(nullptr, 2 * kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return 0;
  const auto raw = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t c = (raw + kChunk - 1) & ~(kChunk - 1);
  if (c > raw) ::munmap(p, c - raw);
  if (raw + 2 * kChunk > c + kChunk) ::munmap(reinterpret_cast<void*>(c + kChunk), raw + 2 * kChunk - (c + kChunk));
  if (c + kChunk > kAddressSpace) {
    ::munmap(reinterpret_cast<void*>(c), kChunk);
    return 0;
  }
  return c;
}

std::uintptr_t TakeChunk() {
  if (!g_installed) return 0;
  Spare& s = TheSpare();
  {
    std::lock_guard lock(s.mutex);
    if (!s.chunks.empty()) {
      const std::uintptr_t c = s.chunks.back();
      s.chunks.pop_back();
      return c;
    }
  }
  const std::uintptr_t c = MapChunk();
  if (c == 0) return 0;
  if (PageFor(SlotOf(c)) == nullptr) {
    ::munmap(reinterpret_cast<void*>(c), kChunk);
    return 0;
  }
  SetBit(SlotOf(c), kHeld, true);
  return c;
}

// The slot is cleared before the chunk is unmapped: whatever maps that address later is malloc's.
void Unmap(std::uintptr_t c) {
  SetBit(SlotOf(c), kHeld, false);
  ::munmap(reinterpret_cast<void*>(c), kChunk);
}

void GiveChunks(const std::vector<std::uintptr_t>& chunks) {
  Spare& s = TheSpare();
  std::lock_guard lock(s.mutex);
  for (const std::uintptr_t c : chunks) {
    if (s.chunks.size() < kKeptChunks) s.chunks.push_back(c);
    else Unmap(c);
  }
}

// The arena of the tree this thread builds. Made at its first use: the allocator's hooks may run
// before the library's other objects are made.
const os::ThreadSlot<NodeArena>& Arena() {
  static const os::ThreadSlot<NodeArena> slot;
  return slot;
}

inline std::size_t BlockSize(const void* p) {
  std::uint64_t size;
  std::memcpy(&size, static_cast<const char*>(p) - kHeader, sizeof size);
  return size;
}

// No structure of a tree is larger than kLargest: a larger one is the parser's (its dictionary).
void* ArenaMalloc(std::size_t size) {
  if (NodeArena* arena = Arena().Get(); arena != nullptr && size <= kLargest) {
    if (void* p = arena->Allocate(size, false)) return p;
    arena->Escaped();
  }
  return g_malloc(size);
}

void* ArenaMallocAtomic(std::size_t size) {
  if (NodeArena* arena = Arena().Get()) {
    if (size <= kLargest)
      if (void* p = arena->Allocate(size, true)) return p;
    arena->Escaped();
  }
  return g_mallocAtomic(size);
}

void ArenaFree(void* p) {
  if (p == nullptr) return;
  if (InRegion(p)) {
    if (NodeArena* arena = Arena().Get()) arena->Forget(p);
    return;
  }
  g_free(p);
}

void* ArenaRealloc(void* p, std::size_t size) {
  if (p == nullptr) return ArenaMallocAtomic(size);
  if (RefusesGrowth(p, size)) return nullptr;
  if (!InRegion(p)) return g_realloc(p, size);
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  if (!Sized(a)) {
    // A structure of unknown size: what its chunk holds from it on covers it.
    const std::size_t rest = kChunk - (a & (kChunk - 1));
    void* moved = ArenaMallocAtomic(size);
    if (moved != nullptr) std::memcpy(moved, p, std::min(size, rest));
    return moved;
  }
  const std::size_t old = BlockSize(p);
  if (size <= old) return p;
  if (NodeArena* arena = Arena().Get(); arena != nullptr && arena->Extend(p, size)) return p;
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
  g_installed = true;
  xmlGcMemSetup(ArenaFree, ArenaMalloc, ArenaMallocAtomic, ArenaRealloc, ArenaStrdup);
}

void ReleaseSpareChunks() {
  Spare& s = TheSpare();
  std::lock_guard lock(s.mutex);
  for (const std::uintptr_t c : s.chunks) Unmap(c);
  s.chunks.clear();
}

}  // namespace rovlak::xml::detail

namespace rovlak::xml {

void ReleaseFreedNodeMemory() { detail::ReleaseSpareChunks(); }

}  // namespace rovlak::xml

namespace rovlak::xml::detail {

NodeArena::~NodeArena() {
  if (!chunks_.empty()) GiveChunks(chunks_);
}

std::uint64_t NodeArena::Held() const { return chunks_.size() * kChunk; }

std::uint64_t NodeArena::Used() const {
  return Held() - (structures_.end - structures_.top) - (texts_.end - texts_.top);
}

void* NodeArena::Allocate(std::size_t size, bool sized) {
  Pool& pool = sized ? texts_ : structures_;
  const std::size_t header = sized ? kHeader : 0;
  const std::size_t need = header + ((std::max<std::size_t>(size, 1) + 7) & ~std::size_t{7});
  if (pool.end - pool.top < need) {
    const std::uintptr_t c = TakeChunk();
    if (c == 0) return nullptr;
    SetBit(SlotOf(c), kSized, sized);
    chunks_.push_back(c);
    pool.top = c;
    pool.end = c + kChunk;
    if (chunks_.size() % kChunksBetweenLooks == 0) ArenaGrew(Used());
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

ArenaScope::ArenaScope(NodeArena* arena) : previous_(Arena().Get()) { Arena().Set(arena); }

ArenaScope::~ArenaScope() { Arena().Set(previous_); }

}  // namespace rovlak::xml::detail
