/*
 * Follows the identity ledger from an observation to the answer about drift. The tests pass a
 * reported identity to observe, which compares it with the profile's account and stores a record
 * in identities.json; drift then takes the profile, the records read back and an optional usage
 * snapshot, and gives the observed account when it differs. A record counts only for the profile
 * with the same creation time, and while one counts the snapshot is ignored. The last test covers
 * the record's JSON form by itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/store/IdentityLedger.hpp"
#include "core/store/StoreError.hpp"
#include "core/support/StoredDate.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using Field = IdentityRecord::Field;
using testing::TempDir;

// The parsed optional is dereferenced without a check, so these literals have to be valid dates.
// The two times lie one day apart.
const Time created = *StoredDate::parse("2025-03-01T10:00:00.000Z");
const Time later = *StoredDate::parse("2025-03-02T10:00:00.000Z");

// Without an account the profile is a pending one. Another createdAt gives a profile with the same
// ID that the ledger must treat as a different one.
Profile recordedAs(std::optional<Account> account, Time createdAt = created) {
    auto p = Profile::make(Provider::claude, "work", "Work", ProfileHome::makePath("/tmp/p"), ProfileState::active,
                           false, createdAt);
    p.account = std::move(account);
    return p;
}

Identity reported(std::string email, std::optional<std::string> organization = std::nullopt) {
    return Identity{std::move(email), std::string("max"), std::move(organization)};
}

// The snapshot carries the ID that recordedAs profiles have, so it speaks for the same profile.
UsageSnapshot showing(const Identity& identity) {
    UsageSnapshot s;
    s.profileID = ProfileID("claude-work");
    s.identity = identity;
    return s;
}

class IdentityLedgerTest : public ::testing::Test {
protected:
    TempDir dir;
    ZumbrelPaths paths{dir / "home", RealUser{dir / "user", "/bin/sh", "tester"}};
    IdentityLedger ledger{paths};

    // Reads the stored document again on each call, so the assertions see what was written and not
    // a value kept in memory.
    IdentityRecord record() const { return ledger.read().at(ProfileID("claude-work")); }
};

TEST_F(IdentityLedgerTest, DocumentLivesInTheStateFolderAndReadsEmptyWhenMissing) {
    EXPECT_EQ(ledger.document().url, dir / "home" / "state" / "identities.json");
    EXPECT_EQ(ledger.document().lockURL, dir / "home" / "locks" / "state-identities.lock");
    EXPECT_TRUE(ledger.read().empty());
    // Reading an absent ledger must not create even the home folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "home"));
}

TEST_F(IdentityLedgerTest, EmailInOtherLetterCaseMatchesAndKeepsTheToolsSpelling) {
    const auto profile = recordedAs(Account("ann@example.com", "Acme"));
    // Only letter case differs in the e-mail, so nothing is a mismatch, yet the record keeps the
    // spelling that was reported and not the profile's.
    ledger.observe(reported("Ann@Example.COM", "Acme"), profile, later);
    const auto r = record();
    EXPECT_EQ(r.observed, Account("Ann@Example.COM", "Acme"));
    EXPECT_EQ(r.profileCreatedAt, created);
    EXPECT_EQ(r.observedAt, later);
    EXPECT_TRUE(r.mismatched.empty());
    EXPECT_EQ(IdentityLedger::drift(profile, ledger.read(), std::nullopt), std::nullopt);
}

TEST_F(IdentityLedgerTest, AnotherEmailIsAnEmailMismatch) {
    const auto profile = recordedAs(Account("ann@example.com", std::nullopt));
    ledger.observe(reported("bob@example.com"), profile, later);
    EXPECT_EQ(record().mismatched, (std::set<Field>{Field::email}));
    EXPECT_EQ(IdentityLedger::drift(profile, ledger.read(), std::nullopt), Account("bob@example.com", std::nullopt));
}

TEST_F(IdentityLedgerTest, OrganizationMismatchIsCarriedThroughReportsWithoutOneAndClearedByAMatch) {
    const auto profile = recordedAs(Account("ann@example.com", "A"));

    ledger.observe(reported("ann@example.com", "B"), profile, later);
    EXPECT_EQ(record().mismatched, (std::set<Field>{Field::organization}));
    EXPECT_EQ(IdentityLedger::drift(profile, ledger.read(), std::nullopt), Account("ann@example.com", "B"));

    // A report without an organization can neither confirm nor clear the earlier mismatch, so the
    // field stays marked. The observed account is still replaced, which is why drift now gives an
    // account with no organization.
    ledger.observe(reported("ann@example.com"), profile, later + 1h);
    EXPECT_EQ(record().mismatched, (std::set<Field>{Field::organization}));
    EXPECT_EQ(record().observed, Account("ann@example.com", std::nullopt));
    EXPECT_EQ(IdentityLedger::drift(profile, ledger.read(), std::nullopt), Account("ann@example.com", std::nullopt));

    ledger.observe(reported("ann@example.com", "A"), profile, later + 2h);
    EXPECT_TRUE(record().mismatched.empty());
    EXPECT_EQ(IdentityLedger::drift(profile, ledger.read(), std::nullopt), std::nullopt);
}

TEST_F(IdentityLedgerTest, ObservationsThatCannotCountWriteNothing) {
    struct Case {
        const char* name;
        std::optional<Account> account;
        std::optional<Identity> identity;
    };
    const Case cases[] = {
        {"pending profile", std::nullopt, reported("ann@example.com")},
        {"no identity", Account("ann@example.com", std::nullopt), std::nullopt},
        {"no e-mail", Account("ann@example.com", std::nullopt), Identity{std::nullopt, std::nullopt, "A"}},
        {"empty e-mail", Account("ann@example.com", std::nullopt), reported("")},
    };
    for (const auto& c : cases) {
        // The snapshot shows bob, who would be a mismatch for ann if it were used. The document
        // must still not appear, because the observation itself does not count.
        ledger.observe(c.identity, recordedAs(c.account), later, showing(reported("bob@example.com")));
        EXPECT_FALSE(std::filesystem::exists(ledger.document().url)) << c.name;
    }
    // A pending profile never drifts, whatever the snapshot shows.
    EXPECT_EQ(IdentityLedger::drift(recordedAs(std::nullopt), {}, showing(reported("bob@example.com"))),
              std::nullopt);
}

TEST_F(IdentityLedgerTest, RecordOfAnEarlierProfileIsIgnoredAndReplacedWithoutCarrying) {
    // Same ID and account, but created 24 hours earlier, so the record made here belongs to
    // another profile than the one below.
    const auto earlier = recordedAs(Account("ann@example.com", "A"), created - 24h);
    ledger.observe(reported("ann@example.com", "B"), earlier, later);
    ASSERT_EQ(record().mismatched, (std::set<Field>{Field::organization}));

    const auto profile = recordedAs(Account("ann@example.com", "A"));
    // The stale record says nothing; the snapshot decides.
    EXPECT_EQ(IdentityLedger::drift(profile, ledger.read(), std::nullopt), std::nullopt);
    EXPECT_EQ(IdentityLedger::drift(profile, ledger.read(), showing(reported("bob@example.com"))),
              Account("bob@example.com", std::nullopt));

    // For the same profile this report would have carried the organization mismatch on, as it
    // names none. The empty set shows that nothing passes from the earlier profile's record.
    ledger.observe(reported("ann@example.com"), profile, later + 1h);
    EXPECT_EQ(record().profileCreatedAt, created);
    EXPECT_TRUE(record().mismatched.empty());
}

TEST_F(IdentityLedgerTest, FirstObservationIsSeededFromThePreviousSnapshot) {
    const auto profile = recordedAs(Account("ann@example.com", "A"));
    // The report names no organization, but the snapshot's "B" differs from the recorded "A". With
    // no record yet, that difference becomes the carried mismatch.
    ledger.observe(reported("ann@example.com"), profile, later, showing(reported("ann@example.com", "B")));
    EXPECT_EQ(record().mismatched, (std::set<Field>{Field::organization}));

    // Only the organization part of what is carried counts: an e-mail seen earlier is not.
    ledger.forget(profile.id);
    // With the record gone this is a first observation again. The snapshot's bob differs from ann,
    // but the current report already answers for the e-mail.
    ledger.observe(reported("ann@example.com"), profile, later, showing(reported("bob@example.com")));
    EXPECT_TRUE(record().mismatched.empty());
}

// A record with no mismatch is an answer in itself, so bob in the snapshot changes nothing. In the
// second check there is no record: ANN matches ann, and organization "X" is no mismatch because
// the profile has none recorded.
TEST_F(IdentityLedgerTest, OnceARecordExistsTheSnapshotNoLongerSpeaks) {
    const auto profile = recordedAs(Account("ann@example.com", std::nullopt));
    ledger.observe(reported("ann@example.com"), profile, later);
    EXPECT_EQ(IdentityLedger::drift(profile, ledger.read(), showing(reported("bob@example.com"))), std::nullopt);
    // Without a record, a snapshot that matches gives nothing.
    EXPECT_EQ(IdentityLedger::drift(profile, {}, showing(reported("ANN@example.com", "X"))), std::nullopt);
}

TEST_F(IdentityLedgerTest, CreationTimesCompareAtTheStoredPrecision) {
    // A profile held in memory may carry microseconds; the record read back holds milliseconds.
    const auto profile = recordedAs(Account("ann@example.com", std::nullopt), created + 300us);
    // The profile holds 10:00:00.000300 and the record 10:00:00.000. Compared in full they would
    // look like two profiles, the record would be ignored and drift would give nothing.
    ledger.observe(reported("bob@example.com"), profile, later);
    EXPECT_EQ(IdentityLedger::drift(profile, ledger.read(), std::nullopt), Account("bob@example.com", std::nullopt));
}

TEST_F(IdentityLedgerTest, ForgetRemovesTheEntryAndSwallowsFailures) {
    const auto profile = recordedAs(Account("ann@example.com", std::nullopt));
    ledger.observe(reported("ann@example.com"), profile, later);
    // Forgetting an ID that has no entry leaves the others in place.
    ledger.forget(ProfileID("claude-other"));
    EXPECT_EQ(ledger.read().size(), 1u);
    ledger.forget(profile.id);
    EXPECT_TRUE(ledger.read().empty());

    // On a document that cannot be parsed, forget stays silent while read and observe throw, so
    // only the removal is best effort.
    testing::writeFile(ledger.document().url, "{not json");
    EXPECT_NO_THROW(ledger.forget(profile.id));
    EXPECT_THROW(ledger.read(), StoreError);
    EXPECT_THROW(ledger.observe(reported("ann@example.com"), profile, later), StoreError);
}

TEST(IdentityRecordJson, StoredFormAndRequiredKeys) {
    const IdentityRecord r{created, Account("ann@example.com", "Acme"), later, {Field::organization, Field::email}};
    const Json j = json::encode(r);
    EXPECT_EQ(j.at("profileCreatedAt"), "2025-03-01T10:00:00.000Z");
    EXPECT_EQ(j.at("observed"), Json::parse(R"({"email":"ann@example.com","organization":"Acme"})"));
    EXPECT_EQ(j.at("mismatched").size(), 2u);
    EXPECT_EQ(json::decode<IdentityRecord>(j), r);

    // An absent organization is left out of the JSON, but an empty mismatched set is still written
    // as an array, since decoding requires that key.
    const IdentityRecord unknown{created, Account("ann@example.com", std::nullopt), later, {}};
    EXPECT_FALSE(json::encode(unknown).at("observed").contains("organization"));
    EXPECT_EQ(json::encode(unknown).at("mismatched"), Json::array());

    for (const char* key : {"profileCreatedAt", "observed", "observedAt", "mismatched"}) {
        Json missing = j;
        missing.erase(key);
        EXPECT_THROW(json::decode<IdentityRecord>(missing), json::DecodeError) << key;
    }
    Json badField = j;
    // The array is well formed, but "plan" names no field that can mismatch, so decoding fails
    // instead of skipping it.
    badField["mismatched"] = Json::array({"plan"});
    EXPECT_THROW(json::decode<IdentityRecord>(badField), json::DecodeError);
}

}  // namespace
}  // namespace zumbrel
