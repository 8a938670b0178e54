// SPDX-License-Identifier: Apache-2.0
// Secret pages: slots of a few sizes on runs of pages left out of core files.
#include "x509/SecretPages.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "x509/SecureBytes.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#endif

namespace {

// Each run is 64 KiB cut into slots of one size, so a run gives 2048 slots of 32 bytes or 16 of
// 4096; 64 KiB divides evenly by every slot size, so nothing is left over at a run's end.
constexpr std::size_t kRunBytes = 64 * 1024;
// SlotClass relies on these being in ascending order. The smallest slot, 32 bytes, still holds the
// free-list link that CarveRun writes into a slot's first bytes.
constexpr std::array<std::size_t, 8> kSlotSizes = {32, 64, 128, 256, 512, 1024, 2048, 4096};

std::size_t PageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// Rounds up to a whole number of pages: with 4096-byte pages, 5000 becomes 8192.
std::size_t RoundToPages(std::size_t size) {
    const std::size_t page = PageSize();
    return (size + page - 1) / page * page;
}

// Marks whole pages as secret; a lock the limit refuses leaves them unlocked.
void ProtectPages(void* pages, std::size_t size) {
#if defined(_WIN32)
    (void)VirtualLock(pages, size);
#else
#if defined(MADV_DONTDUMP)
    (void)madvise(pages, size, MADV_DONTDUMP);
#endif
    (void)mlock(pages, size);
#endif
}

// Throws std::bad_alloc when the system refuses the mapping, and protects the pages before
// returning them.
void* MapPages(std::size_t size) {
#if defined(_WIN32)
    void* pages = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (pages == nullptr) throw std::bad_alloc();
#else
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
#endif
    ProtectPages(pages, size);
    return pages;
}

// size must be the page-rounded size that MapPages was given.
void UnmapPages(void* pages, std::size_t size) {
#if defined(_WIN32)
    (void)VirtualUnlock(pages, size);
    (void)VirtualFree(pages, 0, MEM_RELEASE);
#else
    (void)munlock(pages, size);
    (void)munmap(pages, size);
#endif
}

// The free slots of each size, linked through their first bytes.
struct SlotPool {
    // Guards the free lists. Blocks above the largest slot never take this lock.
    std::mutex mutex;
    std::array<void*, kSlotSizes.size()> free{};
};

// A function-local static is built on first use, and that first construction is thread-safe.
SlotPool& Pool() {
    static SlotPool pool;
    return pool;
}

// The slot size that holds size bytes; kSlotSizes.size() when none does.
std::size_t SlotClass(std::size_t size) {
    // Finds the first slot that fits by scanning upward: 33 bytes gives class 1 (64), 4096 gives
    // class 7, and 4097 gives 8, which means pages of its own.
    std::size_t c = 0;
    while (c < kSlotSizes.size() && kSlotSizes[c] < size) ++c;
    return c;
}

// The caller holds the mutex. Each slot is pushed onto the list head with the old head stored in
// its first bytes, so the run's last slot is handed out first.
void CarveRun(SlotPool& pool, std::size_t c) {
    auto* run = static_cast<unsigned char*>(MapPages(kRunBytes));
    for (std::size_t at = 0; at + kSlotSizes[c] <= kRunBytes; at += kSlotSizes[c]) {
        void* slot = run + at;
        std::memcpy(slot, &pool.free[c], sizeof(void*));
        pool.free[c] = slot;
    }
}

}  // namespace

void* AllocateSecret(std::size_t size) {
    if (size == 0) size = 1;
    const std::size_t c = SlotClass(size);
    // Large blocks bypass the pool: RoundToPages here must match the one in FreeSecret.
    if (c == kSlotSizes.size()) return MapPages(RoundToPages(size));  // zeroed by the system
    SlotPool& pool = Pool();
    std::lock_guard lock(pool.mutex);
    // When MapPages throws here, lock_guard still releases the mutex.
    if (pool.free[c] == nullptr) CarveRun(pool, c);
    void* slot = pool.free[c];
    std::memcpy(&pool.free[c], slot, sizeof(void*));
    // Zeroing the whole slot also clears the link bytes that were just read.
    std::memset(slot, 0, kSlotSizes[c]);
    return slot;
}

// size must be the size passed to AllocateSecret, so that SlotClass picks the same class or the
// same page count.
void FreeSecret(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    if (size == 0) size = 1;
    const std::size_t c = SlotClass(size);
    if (c == kSlotSizes.size()) {
        SecureWipe(block, size);
        UnmapPages(block, RoundToPages(size));
        return;
    }
    // The whole slot is wiped, not just size bytes, before its first bytes are reused for the
    // link.
    SecureWipe(block, kSlotSizes[c]);
    SlotPool& pool = Pool();
    std::lock_guard lock(pool.mutex);
    std::memcpy(block, &pool.free[c], sizeof(void*));
    pool.free[c] = block;
}

// Widens the range outward to page boundaries: with 4096-byte pages, data at 0x1010 of size 0x20
// marks 0x1000 to 0x2000.
void KeepOutOfCore(const void* data, std::size_t size) noexcept {
    if (data == nullptr || size == 0) return;
    const std::size_t page = PageSize();
    const auto first = reinterpret_cast<std::uintptr_t>(data) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size + page - 1) / page * page;
    ProtectPages(reinterpret_cast<void*>(first), end - first);
}

bool LeftOutOfCore(const void* data) {
#if defined(__linux__)
    std::FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (smaps == nullptr) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    bool inside = false;
    bool dd = false;
    char line[512];
    while (std::fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long long from = 0;
        unsigned long long to = 0;
        // A mapping's first line: "from-to perms offset dev inode path".
        if (std::sscanf(line, "%llx-%llx ", &from, &to) == 2 && std::strchr(line, '-') < std::strchr(line, ' ')) {
            // inside tracks whether the last mapping header seen covers the address.
            inside = address >= from && address < to;
            continue;
        }
        // Stops at the VmFlags line of the covering mapping, which comes after its header.
        if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
            // The leading space keeps the match to a whole two-letter flag.
            dd = std::strstr(line, " dd") != nullptr;
            break;
        }
    }
    std::fclose(smaps);
    return dd;
#else
    (void)data;
    return false;
#endif
}

// Returns false on systems other than Linux.
bool ForbidCoreDumps() noexcept {
#if defined(__linux__)
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
#else
    return false;
#endif
}
