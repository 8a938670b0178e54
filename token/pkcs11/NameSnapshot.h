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
    // Begins a pass with these names.
    void Begin(std::vector<std::string> names);
    // The next name; false at the end of the pass, which also closes it.
    [[nodiscard]] bool Next(std::string& name);
    // Forgets the pass (the next call takes a new snapshot).
    void Reset();

private:
    std::vector<std::string> m_names;
    std::size_t m_next = 0;
    bool m_inPass = false;
};
