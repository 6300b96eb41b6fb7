/*
 * Pins down the sentence that what() gives for a StoreError and how two errors compare. The
 * factory functions fix the kind and store the payload; the sentence is then put together from
 * both, with a restore command where a backup is taken to exist. The second test checks that kind,
 * path, detail and backup flag each take part in equality.
 */
#include <gtest/gtest.h>

#include "core/store/StoreError.hpp"

namespace zumbrel {
namespace {

TEST(StoreError, SentencesForTheUser) {
    // The restore command copies the path plus .bak back over the path. A corrupt error offers it
    // when its flag is true, a missing one without being given a flag. Plain paths stay bare,
    // while a space or a single quote brings in shell quoting: it's.json turns into
    // 'it'\''s.json', which closes the quote, adds an escaped one and opens it again.
    const std::pair<StoreError, std::string> cases[] = {
        {StoreError::corrupt("/h/state/snapshots.json", "The data isn't valid JSON", false),
         "/h/state/snapshots.json is unreadable (The data isn't valid JSON)."},
        {StoreError::corrupt("/h/state/snapshots.json", "bad", true),
         "/h/state/snapshots.json is unreadable (bad). Restore the previous version with: "
         "cp /h/state/snapshots.json.bak /h/state/snapshots.json"},
        {StoreError::corrupt("/Users/ann/my home/config.json", "bad", true),
         "/Users/ann/my home/config.json is unreadable (bad). Restore the previous version with: "
         "cp '/Users/ann/my home/config.json.bak' '/Users/ann/my home/config.json'"},
        {StoreError::corrupt("/h/it's.json", "bad", true),
         "/h/it's.json is unreadable (bad). Restore the previous version with: "
         "cp '/h/it'\\''s.json.bak' '/h/it'\\''s.json'"},
        {StoreError::missing("/h/config.json"),
         "/h/config.json is missing. Restore the previous version with: cp /h/config.json.bak /h/config.json"},
        {StoreError::missing("/Users/ann/my home/config.json"),
         "/Users/ann/my home/config.json is missing. Restore the previous version with: "
         "cp '/Users/ann/my home/config.json.bak' '/Users/ann/my home/config.json'"},
        {StoreError::lockTimeout("/h/locks/config.lock"), "Timed out waiting for lock /h/locks/config.lock."},
        {StoreError::io("/h/state/x.json", "cannot read file"), "/h/state/x.json: cannot read file"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(std::string(error.what()), text);
}

TEST(StoreError, AccessorsAndEqualityOverCaseAndPayloads) {
    const auto corrupt = StoreError::corrupt("/p", "d", true);
    EXPECT_EQ(corrupt.kind(), StoreError::Kind::corrupt);
    EXPECT_EQ(corrupt.path(), "/p");
    EXPECT_EQ(corrupt.detail(), "d");
    EXPECT_TRUE(corrupt.backupExists());
    EXPECT_EQ(StoreError::lockTimeout("/l").kind(), StoreError::Kind::lockTimeout);
    EXPECT_EQ(StoreError::io("/p", "d").kind(), StoreError::Kind::io);
    const auto missing = StoreError::missing("/p");
    EXPECT_EQ(missing.kind(), StoreError::Kind::missing);
    EXPECT_EQ(missing.path(), "/p");
    // No flag was passed; missing reports a backup by itself, in line with its sentence.
    EXPECT_TRUE(missing.backupExists());

    EXPECT_EQ(corrupt, StoreError::corrupt("/p", "d", true));
    // This and the next two lines change one payload each: flag, detail, path.
    EXPECT_NE(corrupt, StoreError::corrupt("/p", "d", false));
    EXPECT_NE(corrupt, StoreError::corrupt("/p", "e", true));
    EXPECT_NE(corrupt, StoreError::corrupt("/q", "d", true));
    // Path and detail agree here, so the kind has to make the difference.
    EXPECT_NE(StoreError::io("/p", "d"), StoreError::corrupt("/p", "d", false));
    EXPECT_NE(StoreError::lockTimeout("/p"), StoreError::io("/p", ""));
    EXPECT_EQ(StoreError::lockTimeout("/p"), StoreError::lockTimeout("/p"));
    EXPECT_NE(missing, StoreError::corrupt("/p", "", true));
    EXPECT_NE(missing, StoreError::missing("/q"));
}

}  // namespace
}  // namespace zumbrel
