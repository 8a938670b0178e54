// SPDX-License-Identifier: Apache-2.0
// Byte and text buffers for secrets (PINs, passwords, private key parts): kept in secret
// pages (SecretPages.h) and wiped when freed, so no copy outlives its use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "x509/SecretPages.h"

void SecureWipe(void* data, std::size_t length);

template <typename T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateSecret(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { FreeSecret(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

// Bytes in secret pages (SecretPages.h), wiped when freed.
using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// A text secret. Its bytes never live inside the object, always in secret pages, so
// wherever the object itself lives (a stack frame, a record), no byte of it is there;
// they are wiped when replaced, forgotten or destroyed. A copy is a second such buffer.
class SecretText {
public:
    SecretText() = default;
    SecretText(const char* data, std::size_t length) { Assign(data, length); }
    explicit SecretText(std::string_view text) { Assign(text.data(), text.size()); }
    // From a text a setting or a test gives (the caller's own copy is the caller's).
    SecretText(const char* text) : SecretText(std::string_view(text)) {}
    SecretText(const std::string& text) : SecretText(std::string_view(text)) {}
    SecretText(const SecretText& other) { Assign(other.c_str(), other.size()); }
    SecretText& operator=(const SecretText& other) {
        if (this != &other) Assign(other.c_str(), other.size());
        return *this;
    }
    ~SecretText() = default;  // the allocator wipes
    const char* c_str() const { return m_bytes.empty() ? "" : reinterpret_cast<const char*>(m_bytes.data()); }
    std::size_t size() const { return m_bytes.empty() ? 0 : m_bytes.size() - 1; }
    bool empty() const { return size() == 0; }
    // Replaces the text; the old one is wiped first.
    void Assign(const char* data, std::size_t length) {
        Wipe();
        if (length == 0) return;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
        SecureBytes fresh;
        fresh.reserve(length + 1);  // one block: no copy left behind by a growth
        fresh.assign(bytes, bytes + length);
        fresh.push_back(0);
        m_bytes.swap(fresh);
    }
    void Wipe() { SecureBytes().swap(m_bytes); }

private:
    SecureBytes m_bytes;  // the text and a terminating zero; empty for no text
};
