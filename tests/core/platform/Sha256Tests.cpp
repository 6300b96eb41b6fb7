/*
 * Checks the SHA-256 code in three ways: against published test vectors, against OpenSSL on the
 * same bytes, and against itself when a message arrives in pieces or a hash object is used again.
 * Bytes go in through update, finish gives the digest, and hexText turns it or its first bytes
 * into text. The last test holds names built from digests to fixed values.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/platform/Sha256.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/uninstall/Uninstaller.hpp"

namespace zumbrel {
namespace {

// OpenSSL's digest of the same bytes, as an independent reference.
Sha256::Digest referenceDigest(std::string_view bytes) {
    // The checks in here are EXPECT and not ASSERT, because ASSERT returns without a value and so
    // works only in void functions.
    Sha256::Digest digest{};
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(length, digest.size());
    return digest;
}

// Bytes of every value, the same on every run.
std::string pseudoRandomBytes(std::size_t count) {
    std::mt19937 generator(20240917);
    // The distribution is over int because the standard doesn't allow it for character types; each
    // number is narrowed to a byte afterwards.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(count, '\0');
    for (auto& c : bytes) c = static_cast<char>(byte(generator));
    return bytes;
}

TEST(Sha256, MatchesTheStandardTestVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    };
    for (const auto& [message, digest] : cases) EXPECT_EQ(sha256Hex(message), digest) << message;
}

TEST(Sha256, HashesAMillionBytesFedInUnevenPieces) {
    const std::string as(1000, 'a');
    Sha256 hash;
    std::size_t fed = 0;
    // The piece sizes run 1, 8, 57, 400, 807 and so on, always from 1 to 997, so pieces end at
    // shifting places within the 64-byte blocks and the loop always moves on. The last piece is
    // cut to what is left of the million.
    for (std::size_t piece = 1; fed < 1000000; piece = piece * 7 % 997 + 1) {
        const std::size_t size = std::min({piece, as.size(), 1000000 - fed});
        hash.update(as.data(), size);
        fed += size;
    }
    EXPECT_EQ(hexText(hash.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every length up to 300 crosses the padding's edges (55, 56, 63, 64 bytes and their multiples),
// whole and split at every point into two pieces.
TEST(Sha256, AgreesWithOpenSSLAtEveryLengthAndSplit) {
    const std::string data = pseudoRandomBytes(300);
    for (std::size_t length = 0; length <= data.size(); ++length) {
        const std::string_view message(data.data(), length);
        const Sha256::Digest expected = referenceDigest(message);
        ASSERT_EQ(Sha256::of(message), expected) << "length " << length;
        // Both ends are included: a split at 0 or at the full length feeds one empty piece, which
        // must not change the digest.
        for (std::size_t split = 0; split <= length; ++split) {
            Sha256 hash;
            hash.update(message.substr(0, split)).update(message.substr(split));
            ASSERT_EQ(hash.finish(), expected) << "length " << length << ", split at " << split;
        }
    }
}

TEST(Sha256, StartsOverAfterFinishing) {
    Sha256 hash;
    hash.update("some earlier text");
    (void)hash.finish();
    // finish also resets the object. The earlier text leaves no trace in the digest of "abc", and
    // a finish with nothing fed since the last one gives the digest of the empty message.
    EXPECT_EQ(hexText(hash.update("abc").finish()), sha256Hex("abc"));
    EXPECT_EQ(hexText(hash.finish()), sha256Hex(""));
}

// The count is in bytes, two digits each: 12 gives 24 digits. Above the digest's 32 bytes it is
// capped, so 40 gives the same as 32.
TEST(Sha256, HexTextKeepsTheFirstBytesAsked) {
    const Sha256::Digest digest = Sha256::of("abc");
    EXPECT_EQ(hexText(digest, 0), "");
    EXPECT_EQ(hexText(digest, 1), "ba");
    EXPECT_EQ(hexText(digest, 12), "ba7816bf8f01cfea414140de");
    EXPECT_EQ(hexText(digest, 32), sha256Hex("abc"));
    EXPECT_EQ(hexText(digest, 40), sha256Hex("abc"));
}

// Names derived from a digest are shared with running processes and kept in files: pinned here.
TEST(Sha256, DerivedNamesStayTheSame) {
    // The key has 24 hex digits, which is 12 bytes; the suffix in the next name has 8, which is 4
    // bytes.
    EXPECT_EQ(OperationLock::folderKey("/"), "8a5edab282632443219e051e");
    EXPECT_EQ(Uninstaller::claudeKeychainItem("/home/u/.claude"), "Claude Code-credentials-99b1807e");
}

}  // namespace
}  // namespace zumbrel
