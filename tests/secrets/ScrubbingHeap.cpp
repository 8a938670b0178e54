// SPDX-License-Identifier: Apache-2.0
// The interposed allocator: glibc's own functions do the work; free (and a realloc that
// moves the block) first searches the block for the watched secrets.
#include "tests/secrets/ScrubbingHeap.h"

#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace scrub {
namespace {

constexpr std::size_t kMaxNeedles = 32;
constexpr std::size_t kMaxNeedle = 256;
constexpr std::size_t kMaxText = kMaxNeedle / 2;
constexpr std::size_t kMaxHits = 64;
constexpr int kMaxFrames = 24;

struct Needle {
    std::array<char, kMaxNeedle> bytes{};
    std::size_t length = 0;
    std::array<char, kMaxNeedle + 1> name{};  // the text, or a description of a pattern
    const char* encoding = "";
};

struct RawHit {
    std::size_t needle = 0;
    std::size_t blockSize = 0;
    std::array<void*, kMaxFrames> frames{};
    int depth = 0;
};

// Written only while nobody watches; read by every free meanwhile.
std::array<Needle, kMaxNeedles> g_needles;
std::size_t g_needleCount = 0;
std::atomic<bool> g_watching{false};
std::array<RawHit, kMaxHits> g_hits;
std::atomic<std::size_t> g_hitCount{0};
std::atomic<std::size_t> g_searched{0};
thread_local bool t_inside = false;  // backtrace() may allocate

enum class Encoding { Bytes, Utf16Le, Utf16Be };

void AddNeedle(std::string_view source, Encoding encoding, const char* encodingName, std::string_view name) {
    if (g_needleCount == kMaxNeedles || name.size() > kMaxNeedle) std::abort();
    Needle& needle = g_needles[g_needleCount++];
    needle = Needle{};
    std::size_t length = 0;
    for (const char c : source) {
        if (encoding == Encoding::Bytes) {
            needle.bytes[length++] = c;
            continue;
        }
        needle.bytes[length++] = encoding == Encoding::Utf16Be ? '\0' : c;
        needle.bytes[length++] = encoding == Encoding::Utf16Be ? c : '\0';
    }
    needle.length = length;
    std::memcpy(needle.name.data(), name.data(), name.size());
    needle.encoding = encodingName;
}

void Record(std::size_t needle, std::size_t blockSize) {
    const std::size_t slot = g_hitCount.fetch_add(1);
    if (slot >= kMaxHits) return;
    RawHit& hit = g_hits[slot];
    hit.needle = needle;
    hit.blockSize = blockSize;
    hit.depth = backtrace(hit.frames.data(), kMaxFrames);
}

}  // namespace

void Search(void* block) {
    if (block == nullptr || !g_watching.load(std::memory_order_acquire) || t_inside) return;
    t_inside = true;
    const std::size_t size = malloc_usable_size(block);
    g_searched.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t i = 0; i < g_needleCount; ++i) {
        const Needle& needle = g_needles[i];
        if (memmem(block, size, needle.bytes.data(), needle.length) != nullptr) Record(i, size);
    }
    t_inside = false;
}

void Watch(const std::vector<std::string_view>& texts, const std::vector<std::string_view>& patterns) {
    g_watching = false;
    g_needleCount = 0;
    for (const std::string_view text : texts) {
        if (text.size() < 6 || text.size() > kMaxText) std::abort();
        AddNeedle(text, Encoding::Bytes, "bytes", text);
        AddNeedle(text, Encoding::Utf16Le, "UTF-16LE", text);
        AddNeedle(text, Encoding::Utf16Be, "UTF-16BE", text);
    }
    for (const std::string_view pattern : patterns) {
        if (pattern.size() < 16 || pattern.size() > kMaxNeedle) std::abort();
        AddNeedle(pattern, Encoding::Bytes, "raw", "a watched byte pattern");
    }
    void* warmUp[2];
    backtrace(warmUp, 2);  // its first call loads libgcc
    g_hitCount = 0;
    g_searched = 0;
    g_watching.store(true, std::memory_order_release);
}

std::vector<Hit> StopWatching() {
    g_watching.store(false, std::memory_order_release);
    std::vector<Hit> hits;
    const std::size_t count = std::min(g_hitCount.load(), kMaxHits);
    for (std::size_t i = 0; i < count; ++i) {
        const RawHit& raw = g_hits[i];
        const Needle& needle = g_needles[raw.needle];
        Hit hit{needle.name.data(), needle.encoding, raw.blockSize, {}};
        char** symbols = backtrace_symbols(raw.frames.data(), raw.depth);
        for (int frame = 0; symbols != nullptr && frame < raw.depth; ++frame) hit.stack.emplace_back(symbols[frame]);
        std::free(symbols);
        hits.push_back(std::move(hit));
    }
    return hits;
}

std::size_t BlocksSearched() { return g_searched.load(); }

}  // namespace scrub

// ---- the allocator -----------------------------------------------------------------------

extern "C" {

void* malloc(std::size_t size) { return __libc_malloc(size); }

void free(void* block) {
    scrub::Search(block);
    __libc_free(block);
}

void* calloc(std::size_t count, std::size_t size) { return __libc_calloc(count, size); }

// Always a new block, so the old one passes through free and is searched.
void* realloc(void* block, std::size_t size) {
    if (block == nullptr) return __libc_malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    void* moved = __libc_malloc(size);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, std::min(size, malloc_usable_size(block)));
    free(block);
    return moved;
}

void* reallocarray(void* block, std::size_t count, std::size_t size) {
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, total);
}

void* memalign(std::size_t alignment, std::size_t size) { return __libc_memalign(alignment, size); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return __libc_memalign(alignment, size); }
void* valloc(std::size_t size) { return __libc_memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}

}  // extern "C"
