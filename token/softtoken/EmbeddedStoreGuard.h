// SPDX-License-Identifier: Apache-2.0
// The store guard of the embedded token (token/StoreGuard.h): before each command that
// writes or logs in, the last good copy is brought up to date (LastGoodCopy.h) and the
// room left on the store's file system is checked: the command's objects and the copy
// that follows them must fit twice over, with a margin. After it, every store file that
// is new or changed must be whole (StoreFileFormat.h) and is synced, with its
// directory; otherwise the command fails and the last good copy goes back.
#pragma once

#include <string>
#include <vector>

#include "token/StoreGuard.h"
#include "token/softtoken/LastGoodCopy.h"
#include "token/softtoken/StoreFiles.h"

class EmbeddedStoreGuard : public StoreGuard {
public:
    // dataDir: the embedded token's data directory (tokens/ and last-good/).
    explicit EmbeddedStoreGuard(const std::string& dataDir);

    [[nodiscard]] bool Before(std::size_t bytes, std::string& why) override;
    [[nodiscard]] bool Written(std::string& why) override;
    [[nodiscard]] bool Restore(std::string& why) override;

private:
    LastGoodCopy m_copy;
    std::vector<StoreFile> m_before;  // the store as Before left it
};
