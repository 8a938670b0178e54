// SPDX-License-Identifier: Apache-2.0
// One enumerator's pass: the names taken in one snapshot at the pass's first call,
// handed out one per call; after the last, the end, and the next call starts again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class NameSnapshot {
public:
    // True between a snapshot and the end of its pass.
    [[nodiscard]] bool InPass() const { return m_inPass; }
    // Begins a pass with these names and, for keys, the owner of each (see
    // TokNextPublicKeyOwned); a name without an owner given has none (-1).
    void Begin(std::vector<std::string> names, std::vector<int> owners = {});
    // The next name (and its owner, when asked); false at the end of the pass, which also
    // closes it.
    [[nodiscard]] bool Next(std::string& name, int* owner = nullptr);
    // Forgets the pass (the next call takes a new snapshot).
    void Reset();

private:
    std::vector<std::string> m_names;
    std::vector<int> m_owners;
    std::size_t m_next = 0;
    bool m_inPass = false;
};
