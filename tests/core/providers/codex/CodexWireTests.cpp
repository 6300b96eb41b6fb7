/*
 * Checks the text of the initialize parameters and feeds literal JSON to three static decode
 * functions, for accounts, rate limits and daily usage, then compares the fields that come out.
 * Members that are null or missing must read as absent where they are optional, and unknown
 * members must not disturb the rest. The last test drives the same three functions through a table
 * of bad documents and compares the complete error text. No state is shared between tests, and
 * neither a process nor a stream is involved.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/providers/codex/CodexWire.hpp"

namespace zumbrel {
namespace {

using namespace CodexWire;

TEST(CodexWire, InitializeNamesTheSystemAndItsVersion) {
    // The whole serialized text is compared, so an added member or a changed version fails here
    // and this literal must change with it.
    EXPECT_EQ(Json(initializeParams()).dump(), R"({"clientInfo":{"name":"zumbrel","version":"0.6.19"}})");
}

TEST(CodexWire, ReadsAnAccountAndIgnoresMembersItDoesNotKnow) {
    // The two raw strings are adjacent literals that the compiler joins into one JSON document.
    // The nested object x, backendOrigin and requiresOpenaiAuth are there without being checked:
    // they only have to leave the decode undisturbed.
    const auto read = AccountRead::decode(
        R"({"account":{"type":"chatgpt","email":"ann@example.com","planType":"pro","workspaceName":null,"x":{"y":1}},)"
        R"("workspaceRouting":{"chatgptAccountId":"acct-1","backendOrigin":"o"},"userId":null,"requiresOpenaiAuth":true})");
    // ASSERT rather than EXPECT, because the lines below dereference the account and must not run
    // without one.
    ASSERT_TRUE(read.account);
    EXPECT_EQ(read.account->type, "chatgpt");
    EXPECT_EQ(read.account->email, "ann@example.com");
    EXPECT_EQ(read.account->planType, "pro");
    ASSERT_TRUE(read.workspaceRouting);
    EXPECT_EQ(read.workspaceRouting->chatgptAccountId, "acct-1");

    // An explicit null and a missing member have to give the same result. The input is streamed
    // into the failure message to tell which of the two broke.
    for (const char* nobody : {R"({"account":null,"workspaceRouting":null})", "{}"}) {
        const auto empty = AccountRead::decode(nobody);
        EXPECT_FALSE(empty.account) << nobody;
        EXPECT_FALSE(empty.workspaceRouting) << nobody;
    }
    // An empty object still counts as an account, unlike null: the account is present and only its
    // type is absent.
    const auto bare = AccountRead::decode(R"({"account":{}})");
    ASSERT_TRUE(bare.account);
    EXPECT_FALSE(bare.account->type);
}

TEST(CodexWire, ReadsRateLimitsWithEveryOptionalPart) {
    // The main bucket and the map's codex entry carry different percentages, 42 and 1.5, so a
    // mix-up between them would show. The rateLimitUpsell member has no matching check and must
    // simply not make the decode fail.
    const auto read = RateLimitsRead::decode(R"({
        "rateLimits": {"limitId": "codex", "limitName": null, "primary": {"usedPercent": 42, "windowDurationMins": 300,
                       "resetsAt": 1748800000.5}, "secondary": null,
                       "credits": {"hasCredits": true, "unlimited": false, "balance": "12.50"}, "planType": "pro"},
        "rateLimitsByLimitId": {"codex": {"primary": {"usedPercent": 1.5}}, "mini": {"limitName": "Mini"}},
        "rateLimitResetCredits": {"availableCount": 2, "credits": null},
        "ordinaryUsageAllowed": false,
        "rateLimitUpsell": {"whatever": [1, 2]}})");
    EXPECT_EQ(read.rateLimits.limitId, "codex");
    EXPECT_FALSE(read.rateLimits.limitName);
    ASSERT_TRUE(read.rateLimits.primary);
    EXPECT_EQ(read.rateLimits.primary->usedPercent, 42);
    EXPECT_EQ(read.rateLimits.primary->windowDurationMins, 300);
    // The half second must survive, so this value cannot be read as a whole number. It has an
    // exact binary form, which makes plain equality sound here.
    EXPECT_EQ(read.rateLimits.primary->resetsAt, 1748800000.5);
    EXPECT_FALSE(read.rateLimits.secondary);
    ASSERT_TRUE(read.rateLimits.credits);
    EXPECT_EQ(read.rateLimits.credits->hasCredits, true);
    EXPECT_EQ(read.rateLimits.credits->unlimited, false);
    EXPECT_EQ(read.rateLimits.credits->balance, "12.50");
    ASSERT_TRUE(read.rateLimitsByLimitId);
    ASSERT_EQ(read.rateLimitsByLimitId->size(), 2u);
    // This entry holds nothing but a percentage, so a window can be read without its length or
    // reset time. The mini entry goes further and has no window at all.
    const auto& codex = read.rateLimitsByLimitId->at("codex");
    ASSERT_TRUE(codex.primary);
    EXPECT_EQ(codex.primary->usedPercent, 1.5);
    EXPECT_FALSE(codex.primary->windowDurationMins);
    EXPECT_FALSE(codex.primary->resetsAt);
    EXPECT_EQ(read.rateLimitsByLimitId->at("mini").limitName, "Mini");
    ASSERT_TRUE(read.rateLimitResetCredits);
    EXPECT_EQ(read.rateLimitResetCredits->availableCount, 2);
    // Compared with false explicitly, since EXPECT_FALSE would also pass if the flag had been
    // dropped as absent.
    EXPECT_EQ(read.ordinaryUsageAllowed, false);

    // The main bucket is the one member that must be there, and even it may be empty.
    const auto bare = RateLimitsRead::decode(R"({"rateLimits":{}})");
    EXPECT_FALSE(bare.rateLimits.primary);
    EXPECT_FALSE(bare.rateLimitsByLimitId);
    EXPECT_FALSE(bare.rateLimitResetCredits);
    EXPECT_FALSE(bare.ordinaryUsageAllowed);
}

TEST(CodexWire, ReadsDailyUsage) {
    const auto read = UsageRead::decode(
        R"({"dailyUsageBuckets":[{"startDate":"2025-06-01","tokens":1200},{"startDate":"2025-06-02","tokens":9007199254740993}],)"
        R"("summary":{"lifetimeTokens":5}})");
    ASSERT_TRUE(read.dailyUsageBuckets);
    ASSERT_EQ(read.dailyUsageBuckets->size(), 2u);
    EXPECT_EQ((*read.dailyUsageBuckets)[0].startDate, "2025-06-01");
    EXPECT_EQ((*read.dailyUsageBuckets)[0].tokens, 1200);
    // The value is 2^53 + 1, the first whole number a double cannot hold; a detour through one
    // would give 9007199254740992.
    EXPECT_EQ((*read.dailyUsageBuckets)[1].tokens, 9007199254740993);  // exact: not through a double
    // Null means no list, while the empty array below is a list that is present with no days in
    // it.
    EXPECT_FALSE(UsageRead::decode(R"({"dailyUsageBuckets":null})").dailyUsageBuckets);
    EXPECT_TRUE(UsageRead::decode(R"({"dailyUsageBuckets":[]})").dailyUsageBuckets->empty());
}

TEST(CodexWire, RefusesAnswersWithMissingRequiredMembersOrMembersOfTheWrongKind) {
    struct Case {
        const char* name;
        // Returns void so that three decoders with different result types fit in one table; only
        // the exception matters.
        std::function<void(std::string_view)> read;
        std::string json;
        std::string error;
    };
    const auto limits = [](std::string_view bytes) { RateLimitsRead::decode(bytes); };
    const auto usage = [](std::string_view bytes) { UsageRead::decode(bytes); };
    const auto account = [](std::string_view bytes) { AccountRead::decode(bytes); };
    // The path in an error depends on the failure. A missing key reports the object that lacks it,
    // so usedPercent gives rateLimits.primary, while a wrong kind or range reports the value
    // itself. At the top level there is no path. Whole numbers must fit 64 signed bits:
    // 9223372036854775808 is one above the maximum, and -1e19 lies below the minimum of about
    // -9.22e18. 1e999 already fails in the parser, before any member is known, hence no path there
    // either.
    const Case cases[] = {
        {"no main bucket", limits, R"({"rateLimitsByLimitId":{"codex":{}}})",
         "No value associated with key \"rateLimits\"."},
        {"window without usedPercent", limits, R"({"rateLimits":{"primary":{"windowDurationMins":300}}})",
         "No value associated with key \"usedPercent\". (at rateLimits.primary)"},
        {"balance as a number", limits, R"({"rateLimits":{"credits":{"hasCredits":true,"balance":12.5}}})",
         "Expected to decode String but found a number instead. (at rateLimits.credits.balance)"},
        {"window minutes a fraction", limits,
         R"({"rateLimits":{"primary":{"usedPercent":1,"windowDurationMins":300.5}}})",
         "Parsed JSON number <300.5> does not fit in Int. (at rateLimits.primary.windowDurationMins)"},
        {"window minutes huge", limits, R"({"rateLimits":{"primary":{"usedPercent":1,"windowDurationMins":1e300}}})",
         "Parsed JSON number <1e+300> does not fit in Int. (at rateLimits.primary.windowDurationMins)"},
        {"window minutes 2^63", limits,
         R"({"rateLimits":{"primary":{"usedPercent":1,"windowDurationMins":9223372036854775808}}})",
         "Parsed JSON number <9223372036854775808> does not fit in Int. (at rateLimits.primary.windowDurationMins)"},
        {"usedPercent as text", limits, R"({"rateLimits":{"primary":{"usedPercent":"42"}}})",
         "Expected to decode Double but found a string instead. (at rateLimits.primary.usedPercent)"},
        {"reset count a fraction", limits, R"({"rateLimits":{},"rateLimitResetCredits":{"availableCount":0.5}})",
         "Parsed JSON number <0.5> does not fit in Int. (at rateLimitResetCredits.availableCount)"},
        {"flag as a number", limits, R"({"rateLimits":{},"ordinaryUsageAllowed":1})",
         "Expected to decode Bool but found a number instead. (at ordinaryUsageAllowed)"},
        {"bucket map of the wrong kind", limits, R"({"rateLimits":{},"rateLimitsByLimitId":[]})",
         "Expected to decode Dictionary but found an array instead. (at rateLimitsByLimitId)"},
        {"a number too large for a double", limits, R"({"rateLimits":{"primary":{"usedPercent":1e999}}})",
         "The data isn't valid JSON: number overflow parsing '1e999'"},
        {"day without tokens", usage, R"({"dailyUsageBuckets":[{"startDate":"2025-06-01"}]})",
         "No value associated with key \"tokens\". (at dailyUsageBuckets[0])"},
        {"tokens a fraction", usage, R"({"dailyUsageBuckets":[{"startDate":"2025-06-01","tokens":1.5}]})",
         "Parsed JSON number <1.5> does not fit in Int. (at dailyUsageBuckets[0].tokens)"},
        {"negative tokens past the range", usage,
         R"({"dailyUsageBuckets":[{"startDate":"2025-06-01","tokens":-1e19}]})",
         "Parsed JSON number <-1e+19> does not fit in Int. (at dailyUsageBuckets[0].tokens)"},
        {"email as a number", account, R"({"account":{"email":7}})",
         "Expected to decode String but found a number instead. (at account.email)"},
        {"account as text", account, R"({"account":"ann"})",
         "Expected to decode Dictionary but found a string instead. (at account)"},
        {"not an object at all", account, R"(null)", "Expected to decode Dictionary but found null instead."},
    };
    for (const auto& c : cases) {
        // Adds the case name to failures reported in this iteration, as all cases share the same
        // check lines.
        SCOPED_TRACE(c.name);
        try {
            c.read(c.json);
            // Reached only when the bad document was accepted. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "read";
        } catch (const json::DecodeError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

}  // namespace
}  // namespace zumbrel
