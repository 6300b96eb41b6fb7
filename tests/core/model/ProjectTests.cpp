/*
 * Fixes the stored form and the meaning of a project's settings for each provider. A Project holds
 * a Mapping and a Rule per provider: the mapping is automatic or names one profile, and the rule
 * says which profiles are allowed. Both are read from JSON through the read helper, where a
 * malformed entry makes the whole project fail to decode, while missing optional members get
 * defaults. The equality and hash tests matter because rules, projects and registrations are put
 * into unordered sets.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "core/model/Project.hpp"
#include "core/support/StoredDate.hpp"

namespace zumbrel {
namespace {

template <class T>
T read(std::string_view text) {
    return json::decode<T>(json::parse(text));
}

// Nothing is checked here, which lets a test below build the id "not an id".
ProfileID id(const char* raw) {
    return ProfileID(raw);
}

Time at(const char* date) {
    return *StoredDate::parse(date);
}

// ---- Mapping ----------------------------------------------------------------------------------

TEST(MappingJson, CaseObjectsRoundTrip) {
    const std::pair<Mapping, const char*> cases[] = {
        {Mapping::makeAuto(), R"({"auto":{}})"},
        {Mapping::makeProfile(id("claude-work")), R"({"profile":{"_0":"claude-work"}})"},
    };
    // Each pair is checked in both directions, so encoding and decoding can't drift apart together
    // unnoticed.
    for (const auto& [mapping, text] : cases) {
        EXPECT_EQ(json::encode(mapping), json::parse(text)) << text;
        EXPECT_EQ(read<Mapping>(text), mapping) << text;
    }
    EXPECT_TRUE(Mapping::makeAuto().isAuto());
    // profile() returns a pointer that is null for an automatic mapping, so it has to be tested
    // before it is dereferenced.
    EXPECT_EQ(Mapping::makeAuto().profile(), nullptr);
    EXPECT_EQ(*Mapping::makeProfile(id("codex-a")).profile(), id("codex-a"));
    EXPECT_NE(Mapping::makeProfile(id("codex-a")), Mapping::makeProfile(id("codex-b")));
    EXPECT_NE(Mapping::makeProfile(id("codex-a")), Mapping::makeAuto());
}

TEST(MappingJson, AnyOtherNumberOfMembersFails) {
    // No member and two members give the same reason, even when each of the two would be valid
    // alone.
    for (const char* text : {R"({})", R"({"auto":{},"profile":{"_0":"claude-work"}})"}) {
        try {
            read<Mapping>(text);
            // ADD_FAILURE lets the loop go on to the next text, where FAIL would leave the test.
            ADD_FAILURE() << "read " << text;
        } catch (const json::DecodeError& e) {
            EXPECT_EQ(e.reason(), "Invalid number of keys found, expected one.") << text;
        }
    }
}

TEST(MappingJson, MalformedCasesFail) {
    // The case name must be known and its value must have the right shape: auto takes an object,
    // not true, and profile takes a string under _0.
    for (const char* text : {R"({"profile":{}})", R"({"profile":{"_0":5}})", R"({"profile":"claude-work"})",
                             R"({"auto":true})", R"({"fixed":{}})", R"("auto")", R"(null)"})
        EXPECT_THROW(read<Mapping>(text), json::DecodeError) << text;
}

// ---- Rule -------------------------------------------------------------------------------------

TEST(RuleJson, FlatFormsRoundTrip) {
    // Rules use a flat object with a kind, unlike the one-key objects of Mapping. The ids are
    // given as b, a and written as a, b, so the output doesn't depend on insertion order. An empty
    // list is still written, but a missing reason is left out.
    const std::pair<Rule, const char*> cases[] = {
        {Rule::all(), R"({"kind":"all"})"},
        {Rule::only({id("codex-b"), id("codex-a")}), R"({"kind":"only","profiles":["codex-a","codex-b"]})"},
        {Rule::only({}), R"({"kind":"only","profiles":[]})"},
        {Rule::off(), R"({"kind":"off"})"},
        {Rule::off(Rule::OffReason::noAccountsLeft), R"({"kind":"off","reason":"noAccountsLeft"})"},
    };
    for (const auto& [rule, text] : cases) {
        EXPECT_EQ(json::encode(rule), json::parse(text)) << text;
        EXPECT_EQ(read<Rule>(text), rule) << text;
    }
}

TEST(RuleJson, ReadingIsLenientWhereItMayBe) {
    // Duplicates collapse into a set.
    EXPECT_EQ(read<Rule>(R"({"kind":"only","profiles":["claude-a","claude-a"]})"), Rule::only({id("claude-a")}));
    // An `all` rule ignores whatever else the object holds.
    EXPECT_EQ(read<Rule>(R"({"kind":"all","profiles":5,"reason":"x"})"), Rule::all());
    // A null reason is no reason.
    EXPECT_EQ(read<Rule>(R"({"kind":"off","reason":null})"), Rule::off());
    // Ids that name no profile are left to the configuration's validation.
    EXPECT_EQ(read<Rule>(R"({"kind":"only","profiles":["not an id"]})"), Rule::only({id("not an id")}));
}

TEST(RuleJson, MalformedRulesFail) {
    // An only rule must carry its list: a missing or null one fails and is not read as empty,
    // whereas a null reason above is accepted. Kinds are matched with case, so All is unknown, and
    // the one-key form used for mappings is refused.
    for (const char* text : {
             R"({})",
             R"({"kind":null})",
             R"({"kind":"some"})",
             R"({"kind":"All"})",
             R"({"kind":1})",
             R"({"kind":"only"})",
             R"({"kind":"only","profiles":null})",
             R"({"kind":"only","profiles":"claude-a"})",
             R"({"kind":"only","profiles":[1]})",
             R"({"kind":"off","reason":"gone"})",
             R"({"only":{"_0":["claude-a"]}})",
             R"([])",
         })
        EXPECT_THROW(read<Rule>(text), json::DecodeError) << text;
}

TEST(RuleEquality, CaseThenPayload) {
    const auto a = id("claude-a");
    const auto b = id("claude-b");
    EXPECT_EQ(Rule::off(), Rule::off(std::nullopt));
    EXPECT_NE(Rule::off(Rule::OffReason::noAccountsLeft), Rule::off());
    EXPECT_EQ(Rule::only({a, b}), Rule::only({b, a}));
    EXPECT_NE(Rule::only({a}), Rule::only({a, b}));
    // An empty only rule and an off rule both allow nothing, yet they are different rules and stay
    // different when stored.
    EXPECT_NE(Rule::only({}), Rule::off());
    EXPECT_NE(Rule::only({}), Rule::all());
    EXPECT_NE(Rule::all(), Rule::off());
    // A default-built rule allows every profile.
    EXPECT_EQ(Rule(), Rule::all());

    // Hashing follows equality: equal rules land on one element of a set.
    std::unordered_set<Rule> set{Rule::only({a, b}), Rule::only({b, a}), Rule::off(),
                                 Rule::off(Rule::OffReason::noAccountsLeft), Rule::all()};
    // Five rules go in; the two only rules differ just in the order of their ids and share one
    // element, while off with and without a reason remain two.
    EXPECT_EQ(set.size(), 4u);
}

TEST(RuleAllows, EachKind) {
    const auto a = id("codex-a");
    const auto b = id("codex-b");
    const auto c = id("codex-c");
    // The flags a, b and c are the expected answers for the three ids of the same letter, and
    // restricted is the expected isRestricted().
    struct Case {
        Rule rule;
        bool a, b, c, restricted;
    };
    // Anything but all counts as restricted, including rules that leave no profile to use.
    const Case cases[] = {
        {Rule::all(), true, true, true, false},
        {Rule::only({a, c}), true, false, true, true},
        {Rule::only({}), false, false, false, true},
        {Rule::off(), false, false, false, true},
        {Rule::off(Rule::OffReason::noAccountsLeft), false, false, false, true},
    };
    for (const auto& k : cases) {
        const auto text = json::encode(k.rule).dump();
        EXPECT_EQ(k.rule.allows(a), k.a) << text;
        EXPECT_EQ(k.rule.allows(b), k.b) << text;
        EXPECT_EQ(k.rule.allows(c), k.c) << text;
        EXPECT_EQ(k.rule.isRestricted(), k.restricted) << text;
    }
}

// ---- Project ----------------------------------------------------------------------------------

TEST(ProjectJson, OnlyPathReadsWithDefaultsAndWritesThemBack) {
    const auto project = read<Project>(R"({"path":"/home/ann/work"})");
    EXPECT_EQ(project.path, "/home/ann/work");
    // A project stored without a date gets a fixed instant, the Unix epoch, rather than the time
    // of reading, so reading the same text twice gives equal projects.
    EXPECT_EQ(project.addedAt, Project::legacyAddedAt);
    EXPECT_EQ(project.addedAt, at("1970-01-01T00:00:00Z"));
    EXPECT_EQ(project.name, std::nullopt);
    EXPECT_TRUE(project.mapping.empty());
    EXPECT_TRUE(project.rules.empty());

    // The exact text is pinned: sorted keys, two-space indents, milliseconds and a final newline.
    // The defaults are written out, but a missing name has no key.
    EXPECT_EQ(json::dump(json::encode(project)),
              "{\n"
              "  \"addedAt\": \"1970-01-01T00:00:00.000Z\",\n"
              "  \"mapping\": {},\n"
              "  \"path\": \"/home/ann/work\",\n"
              "  \"rules\": {}\n"
              "}\n");

    // Members present as null count as missing.
    EXPECT_EQ(read<Project>(R"({"path":"/home/ann/work","addedAt":null,"name":null,"mapping":null,"rules":null})"),
              project);
}

TEST(ProjectJson, FullProjectRoundTrips) {
    const Project project{
        .path = "/srv/app",
        .addedAt = at("2024-05-01T12:34:56.789Z"),
        .name = "App",
        .mapping = {{Provider::claude, Mapping::makeProfile(id("claude-work"))},
                    {Provider::codex, Mapping::makeAuto()}},
        .rules = {{Provider::claude, Rule::only({id("claude-work"), id("claude-home")})},
                  {Provider::antigravity, Rule::off(Rule::OffReason::noAccountsLeft)}},
    };
    const auto written = json::encode(project);
    // Json objects compare without regard to the order of their keys, but arrays do not, so
    // claude-home must come before claude-work although the rule was built the other way round.
    EXPECT_EQ(written, json::parse(R"({
        "path": "/srv/app",
        "addedAt": "2024-05-01T12:34:56.789Z",
        "name": "App",
        "mapping": {"claude": {"profile": {"_0": "claude-work"}}, "codex": {"auto": {}}},
        "rules": {"claude": {"kind": "only", "profiles": ["claude-home", "claude-work"]},
                  "antigravity": {"kind": "off", "reason": "noAccountsLeft"}}
    })"));
    EXPECT_EQ(json::decode<Project>(written), project);
}

TEST(ProjectJson, MalformedProjectsFail) {
    // Provider keys are the raw values and case matters, so gemini and Claude fail the whole
    // project instead of being skipped. A wrong type for an optional member fails too, while null
    // would count as missing.
    for (const char* text : {
             R"({})",
             R"({"path":null})",
             R"({"path":5})",
             R"({"path":"/x","addedAt":"yesterday"})",
             R"({"path":"/x","name":1})",
             R"({"path":"/x","mapping":{"gemini":{"auto":{}}}})",
             R"({"path":"/x","mapping":{"claude":{}}})",
             R"({"path":"/x","mapping":[]})",
             R"({"path":"/x","rules":{"Claude":{"kind":"all"}}})",
             R"({"path":"/x","rules":{"codex":{"kind":"none"}}})",
         })
        EXPECT_THROW(read<Project>(text), json::DecodeError) << text;
}

TEST(ProjectQueries, ToolWithoutEntryHasNoMappingAndRuleAll) {
    const Project project{.path = "/x",
                          .mapping = {{Provider::claude, Mapping::makeAuto()}},
                          .rules = {{Provider::claude, Rule::off()}}};
    EXPECT_EQ(project.mappingFor(Provider::claude), Mapping::makeAuto());
    EXPECT_EQ(project.ruleFor(Provider::claude), Rule::off());
    // A tool without an entry has no mapping at all, which differs from an automatic one. Its rule
    // falls back to all, so it is unrestricted.
    EXPECT_EQ(project.mappingFor(Provider::codex), std::nullopt);
    EXPECT_EQ(project.ruleFor(Provider::codex), Rule::all());
}

TEST(ProjectQueries, DisplayNameIsNameElseLastPathComponent) {
    const std::pair<std::optional<std::string>, std::string> named[] = {
        {"Mine", "Mine"},
        {"", ""},  // a present name is used as it is
        {std::nullopt, "work"},
    };
    for (const auto& [name, shown] : named)
        EXPECT_EQ((Project{.path = "/home/ann/work", .name = name}).displayName(), shown) << shown;

    // Slashes at the end and doubled slashes are passed over, so /a//b// gives b. A path of
    // slashes alone shows as one slash, and an empty path stays empty.
    const std::pair<const char*, const char*> paths[] = {
        {"/home/ann/work", "work"}, {"/a/b/", "b"}, {"/a//b//", "b"}, {"/a", "a"},
        {"/", "/"},                 {"//", "/"},    {"rel", "rel"},   {"", ""},
    };
    for (const auto& [path, shown] : paths) EXPECT_EQ((Project{.path = path}).displayName(), shown) << path;
}

TEST(ProjectRegistration, PathAndExactInstant) {
    // A registration is the path together with the moment it was added, so the same folder added
    // at another time is a different registration.
    const Project project{.path = "/x", .addedAt = at("2024-05-01T12:00:00.000Z"), .name = "X"};
    const auto registration = project.registration();
    EXPECT_EQ(registration, (Project::Registration{"/x", at("2024-05-01T12:00:00.000Z")}));
    // Duration(1) is a single tick. Unlike the account comparison for profiles, nothing is rounded
    // to milliseconds here.
    EXPECT_NE(registration, (Project::Registration{"/x", at("2024-05-01T12:00:00.000Z") + Duration(1)}));
    EXPECT_NE(registration, (Project::Registration{"/y", at("2024-05-01T12:00:00.000Z")}));

    // Equal registrations must also hash alike, or the set would keep both.
    std::unordered_set<Project::Registration> seen{registration, Project::Registration{"/x", project.addedAt}};
    EXPECT_EQ(seen.size(), 1u);

    // Equality of projects covers every field, the instant included.
    auto later = project;
    later.addedAt += Duration(1);
    EXPECT_NE(later, project);
    EXPECT_EQ(std::unordered_set<Project>({project, project}).size(), 1u);
}

}  // namespace
}  // namespace zumbrel
