// SPDX-License-Identifier: Apache-2.0
// Sets the process's time zone (TZ) for the life of the object and puts back the one
// before, so tests of local-time texts read the same on any machine.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace testpki {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* before = std::getenv("TZ")) m_before = before;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_before) {
            setenv("TZ", m_before->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_before;
};

// The name the C library gives the zone TZ=UTC sets: "UTC". Windows' C runtime reads TZ
// in its own form and names the zone from its first letters (Wine's keeps two: "UT"), so
// there it is asked.
inline std::string UtcName() {
#ifdef _WIN32
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char name[32] = "";
    if (localtime_s(&local, &now) != 0 || std::strftime(name, sizeof name, "%Z", &local) == 0) return "UTC";
    return name;
#else
    return "UTC";
#endif
}

}  // namespace testpki
