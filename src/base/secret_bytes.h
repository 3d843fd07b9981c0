#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace trov {

// Bytes that must not outlive their use: private keys, wrapping keys and passwords. The buffer is
// wiped when it goes away or is replaced, and it is never copied implicitly.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(size_t size)
        : m_bytes(size)
    {
    }
    explicit SecretBytes(std::span<const uint8_t> bytes)
        : m_bytes(bytes.begin(), bytes.end())
    {
    }
    static SecretBytes from_text(std::string_view text)
    {
        return SecretBytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }

    SecretBytes(SecretBytes&& other) noexcept
        : m_bytes(std::move(other.m_bytes))
    {
        other.m_bytes.clear();
    }
    SecretBytes& operator=(SecretBytes&& other) noexcept
    {
        if (this != &other) {
            wipe();
            m_bytes = std::move(other.m_bytes);
            other.m_bytes.clear();
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    // An explicit copy, for the rare owner that must hand one on and keep its own.
    SecretBytes clone() const { return SecretBytes(std::span<const uint8_t>(m_bytes)); }

    uint8_t* data() { return m_bytes.data(); }
    const uint8_t* data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    std::span<const uint8_t> bytes() const { return m_bytes; }
    // NUL-free text such as a password, for APIs that take C strings.
    std::string_view text() const { return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()}; }

    // Wipes the bytes and leaves the buffer empty.
    void wipe()
    {
        if (!m_bytes.empty())
            explicit_bzero(m_bytes.data(), m_bytes.size());
        m_bytes.clear();
    }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace trov
