// SPDX-License-Identifier: Apache-2.0
// Byte and text buffers for secrets (PINs, passwords, private key parts): wiped when
// freed, so no copy outlives its use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

void SecureWipe(void* data, std::size_t length);

template <typename T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        SecureWipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <typename U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
// Note: short strings live inside the object (no allocation); SecureString's destructor
// path still wipes them because callers hold it in SecretText below.
using SecureString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// A text secret whose every byte, inline or allocated, is wiped on destruction.
class SecretText {
public:
    SecretText() = default;
    SecretText(const char* data, std::size_t length) : m_text(data, length) {}
    ~SecretText() { Wipe(); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    const char* c_str() const { return m_text.c_str(); }
    std::size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    // Replaces the text; the old one is wiped first.
    void Assign(const char* data, std::size_t length) {
        Wipe();
        m_text.assign(data, length);
    }
    void Wipe() {
        SecureWipe(m_text.data(), m_text.capacity());
        m_text.clear();
    }

private:
    SecureString m_text;
};
