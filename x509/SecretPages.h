// SPDX-License-Identifier: Apache-2.0
// Memory for secrets that a core file leaves out. Every wiping buffer (SecureBytes.h)
// takes its bytes from pages of their own, which Linux is told not to dump
// (MADV_DONTDUMP) and which are locked in memory where the lock limit allows, so that a
// PIN never reaches a core file or the swap. Windows locks the pages too (VirtualLock);
// it has no way to keep a page out of a crash dump, nor a process out of dumping.
//
// A block comes from one of a few sizes of slot carved from 64 KiB runs of pages; a
// block larger than a page gets pages of its own, handed back when it is freed. Runs
// are never handed back: they hold at most what the most secrets alive at once needed.
#pragma once

#include <cstddef>

// A block of at least size bytes in secret pages, zeroed; throws std::bad_alloc.
void* AllocateSecret(std::size_t size);
// Wipes the block's size bytes and lets it go.
void FreeSecret(void* block, std::size_t size) noexcept;

// Marks the pages that hold [data, data + size) as secret pages: left out of core files
// and locked where the limit allows. For a secret that lives at a fixed place (a field
// of a static record); everything else on those pages is left out of a core too.
void KeepOutOfCore(const void* data, std::size_t size) noexcept;

// Whether the pages holding data are left out of a core file (Linux: the "dd" flag of
// the mapping in /proc/self/smaps). False where the system cannot tell.
bool LeftOutOfCore(const void* data);

// Stops the process from writing a core file or being read by a debugger of the same
// user (PR_SET_DUMPABLE 0). Call it before the first secret is typed. False where the
// system has no such setting (Windows) or refuses it.
bool ForbidCoreDumps() noexcept;
