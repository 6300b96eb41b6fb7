#include "core/platform/Sha256.hpp"

#include <algorithm>
#include <bit>

namespace zumbrel {

namespace {

// First 32 bits of the fractional parts of the cube roots of the first 64 primes.
constexpr std::array<std::uint32_t, 64> roundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// First 32 bits of the fractional parts of the square roots of the first 8 primes.
constexpr std::array<std::uint32_t, 8> initialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// Each byte is widened to 32 bits before it is shifted: a uint8_t would be promoted to int, and
// 0x80 << 24 does not fit an int.
std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

void putBigEndian32(std::uint32_t value, std::uint8_t* out) {
    for (int i = 3; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value & 0xff);
        value >>= 8;
    }
}

}  // namespace

Sha256::Sha256() { reset(); }

void Sha256::reset() {
    state_ = initialState;
    blockUsed_ = 0;
    length_ = 0;
}

Sha256& Sha256::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    length_ += size;
    while (size > 0) {
        const std::size_t take = std::min(size, block_.size() - blockUsed_);
        std::copy_n(bytes, take, block_.data() + blockUsed_);
        blockUsed_ += take;
        bytes += take;
        size -= take;
        if (blockUsed_ == block_.size()) {
            compress(block_.data());
            blockUsed_ = 0;
        }
    }
    return *this;
}

Sha256& Sha256::update(std::string_view bytes) { return update(bytes.data(), bytes.size()); }

Sha256::Digest Sha256::finish() {
    // The message is closed by one 1 bit (0x80), then zeros up to 8 bytes short of a block's end,
    // then its length in bits as a 64-bit big-endian number. When fewer than 8 bytes are left after
    // the 0x80 (56 or more bytes used), the zeros run on through one more block.
    const std::uint64_t bitLength = length_ * 8;  // modulo 2^64, as the algorithm defines it
    block_[blockUsed_++] = 0x80;
    if (blockUsed_ > 56) {
        std::fill(block_.begin() + static_cast<std::ptrdiff_t>(blockUsed_), block_.end(), std::uint8_t{0});
        compress(block_.data());
        blockUsed_ = 0;
    }
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(blockUsed_), block_.begin() + 56, std::uint8_t{0});
    for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<std::uint8_t>((bitLength >> (56 - 8 * i)) & 0xff);
    compress(block_.data());

    Digest digest{};
    for (std::size_t i = 0; i < state_.size(); ++i) putBigEndian32(state_[i], digest.data() + 4 * i);
    reset();
    return digest;
}

Sha256::Digest Sha256::of(std::string_view bytes) { return Sha256().update(bytes).finish(); }

void Sha256::compress(const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w{};
    for (std::size_t t = 0; t < 16; ++t) w[t] = bigEndian32(block + 4 * t);
    for (std::size_t t = 16; t < 64; ++t) {
        const std::uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }

    auto [a, b, c, d, e, f, g, h] = state_;
    for (std::size_t t = 0; t < 64; ++t) {
        const std::uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + sum1 + choice + roundConstants[t] + w[t];
        const std::uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = sum0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

std::string hexText(const Sha256::Digest& digest, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    count = std::min(count, digest.size());
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 0x0f]);
    }
    return text;
}

std::string sha256Hex(std::string_view bytes) { return hexText(Sha256::of(bytes)); }

}  // namespace zumbrel
