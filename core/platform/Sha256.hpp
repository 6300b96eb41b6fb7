#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zumbrel {

// SHA-256, fed in pieces of any size. Small and self-contained, so the command-line helper does not
// pull a crypto library (and its start-up work) in for the few names it derives from hashes.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();

    Sha256& update(const void* data, std::size_t size);
    Sha256& update(std::string_view bytes);

    // The digest of everything fed so far; the object then starts over, empty.
    Digest finish();

    // The digest of one piece of bytes.
    static Digest of(std::string_view bytes);

private:
    void compress(const std::uint8_t* block);
    void reset();

    std::array<std::uint32_t, 8> state_{};
    std::array<std::uint8_t, 64> block_{};
    std::size_t blockUsed_ = 0;
    std::uint64_t length_ = 0;  // bytes fed so far
};

// Lower-case hexadecimal text of the first `count` bytes of the digest (all of it by default).
std::string hexText(const Sha256::Digest& digest, std::size_t count = 32);

// Lower-case hexadecimal text of the SHA-256 digest of the bytes (64 characters).
std::string sha256Hex(std::string_view bytes);

}  // namespace zumbrel
