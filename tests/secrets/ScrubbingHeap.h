// SPDX-License-Identifier: Apache-2.0
// The secrets suite's heap: this executable defines malloc and free (and their kin), so
// every block any code of the process frees (Qt, OpenSSL, SoftHSM2, the client) is
// first searched for the secrets a test names, while the test watches.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scrub {

// A secret freed unwiped: which one, in which encoding, in a block of what size, and the
// stack of the free that let it go (symbolised).
struct Hit {
    std::string secret;
    std::string encoding;
    std::size_t blockSize = 0;
    std::vector<std::string> stack;
};

// Starts watching for these texts (6 to 128 ASCII bytes each), as bytes, UTF-16LE
// (QString) and UTF-16BE (PKCS#12 BMPString), and for the raw byte patterns (16 to 256
// bytes each). Clears earlier hits. Nothing of them is copied to the heap: a stale copy
// in a block used again later would be found there and blamed on its innocent free.
void Watch(const std::vector<std::string_view>& texts, const std::vector<std::string_view>& patterns = {});
// Stops watching; the hits recorded meanwhile.
std::vector<Hit> StopWatching();
// Blocks searched since Watch, so a test can see the search ran.
std::size_t BlocksSearched();

}  // namespace scrub
