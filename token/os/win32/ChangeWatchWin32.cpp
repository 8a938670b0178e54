// SPDX-License-Identifier: Apache-2.0
// Windows has no watch here (token/os/ChangeWatch.h): the changes are always unknown,
// and the caller looks at every file.
#include "token/os/ChangeWatch.h"

namespace os {

ChangeWatch::ChangeWatch() : m_handle(-1) {}

ChangeWatch::~ChangeWatch() = default;

void ChangeWatch::Reset() {
    m_watched.clear();
    m_lost = false;
}

const std::string* ChangeWatch::DirectoryOf(int) const { return nullptr; }

bool ChangeWatch::Watch(const std::string&) {
    m_lost = true;
    return false;
}

bool ChangeWatch::Collect(std::vector<Change>&) { return false; }

}  // namespace os
