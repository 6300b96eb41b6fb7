#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/platform/Unicode.hpp"
#include "core/support/Redaction.hpp"
#include "core/support/Redactor.hpp"

namespace zumbrel {
namespace {

// Made-up credential-shaped strings (random letters, not real secrets). The prefixes are split
// from the bodies so that secret scanners do not take the file for a leak.
const std::string body12 = "Qw3rTy7uIo0p";                      // 12
const std::string body20 = "Zx8cVb2nMa5sDf9gHj4k";              // 20
const std::string body30 = "Lp0oKi9jUh8yGt7fRd6eSw5aQz4xCv";    // 30

struct Case {
    std::string input;
    std::string expected;
};

void expectCleaned(const std::vector<Case>& cases) {
    for (const auto& [input, expected] : cases) EXPECT_EQ(Redaction::clean(input), expected) << input;
}

TEST(RedactionClean, CatchesEachCredentialForm) {
    expectCleaned({
        {"key sk-" + body12, "key [redacted]"},
        {"sk-" "ant-api03-" + body20 + "_x-y", "[redacted]"},
        {"(sk-" + body20 + ")", "([redacted])"},
        {"Authorization: Bearer " + body20, "Authorization: [redacted]"},
        {"authorization: bearer " + body20, "authorization: [redacted]"},
        {"BEARER\t" "ab+cd/ef=gh.ij_k-", "[redacted]"},
        {"jwt eyJ" "hbGciOiJI.eyJzdWIiOjE.c2lnbmF0dXJl end", "jwt [redacted] end"},
        {"gh" "p_" + body20, "[redacted]"},
        {"gh" "o_" + body20 + " gh" "u_" + body20 + " gh" "s_" + body20 + " gh" "r_" + body20,
         "[redacted] [redacted] [redacted] [redacted]"},
        {"github" "_pat_" "11AB_" + body20, "[redacted]"},
        {"ya29" "." + body12 + "-_.abcdefgh", "[redacted]"},
        {"xox" "b-1234567890-" + body12, "[redacted]"},
        {"xox" "s-ab-cd-ef-gh", "[redacted]"},
        {"id AKIA" "QW3RTY7UIO0PZX8C!", "id [redacted]!"},
        {"ASIA" "ZX8CVB2NMA5SDF9G", "[redacted]"},
        {"AIza" + body30, "[redacted]"},
    });
}

TEST(RedactionClean, LeavesNearMissesAlone) {
    const std::vector<std::string> unchanged = {
        "sk-" + body12.substr(0, 11),          // 11 characters after the prefix
        "ask-" + body20,                       // glued to a letter
        "task-runner-configuration-file",      // ordinary words
        "9sk-" + body20, "_sk-" + body20, "-sk-" + body20,
        "bearer " + body12.substr(0, 11),
        "bearer" + body20,                     // no whitespace
        "eyJ" "hbGciOiJI.eyJzdWI.c2lnbmF0dXJl",  // middle part of 7
        "gh" "x_" + body20,
        "gh" "p_" + body20.substr(0, 19),
        "github" "_pat_" + body20.substr(0, 19),
        "ya29" + body30,                       // no dot
        "ya29" "." + body20.substr(0, 19),
        "xox" "z-1234567890",
        "xox" "b-123456789",
        "AKIA" "QW3RTY7UIO0PZX8",              // 15
        "AKIA" "qw3rty7uio0pzx8c",             // lower case
        "AIza" + body30.substr(0, 29),
        "akia" "QW3RTY7UIO0PZX8C",
        "aiza" + body30,
    };
    for (const auto& text : unchanged) EXPECT_EQ(Redaction::clean(text), text);
}

TEST(RedactionClean, ReplacesAssignedValuesKeepingTheKey) {
    expectCleaned({
        {R"({"api_key": "abc"})", R"({"api_key": "[redacted]"})"},
        {R"({"access_token": "xyz", "n": 1})", R"({"access_token": "[redacted]", "n": 1})"},
        {"api-key=1234567", "api-key=1234567"},  // unquoted values need 8 characters
        {"api-key=12345678", R"(api-key="[redacted]")"},
        {"APIKEY='s p a c e'", R"(APIKEY="[redacted]")"},
        {"token=abcdefgh", R"(token="[redacted]")"},
        {"Secret: hunter2hunter2", R"(Secret: "[redacted]")"},
        {"PASSWORD=correct-horse,next=1", R"(PASSWORD="[redacted]",next=1)"},
        {"password = 'x'", R"(password = "[redacted]")"},
        {"max_tokens: 5000", "max_tokens: 5000"},
        {"max_tokens: 123456789", "max_tokens: 123456789"},
        {"token count 12345678", "token count 12345678"},
        // A credential form is replaced first, then its assignment.
        {"token: sk-" + body20, R"(token: "[redacted]")"},
    });
}

TEST(RedactionClean, SecretsGluedTogetherAreAllRedacted) {
    // A key glued to the end of another credential has no word boundary before it until that
    // credential is replaced; scrubbing again finds it.
    const std::string akia = "AKIA" "QW3RTY7UIO0PZX8C";
    const std::string asia = "ASIA" "ZX8CVB2NMA5SDF9G";
    const std::string sk = "sk-" + body20;
    const std::vector<std::string> forms = {
        sk,
        "Bearer " + body20,
        "eyJ" "hbGciOiJI.eyJzdWIiOjE.c2lnbmF0dXJl",
        "gh" "p_" + body20,
        "github" "_pat_" + body20,
        "ya29" "." + body20,
        "xox" "b-1234567890-" + body12,
        asia,
        "AIza" + body30,
    };
    for (const auto& form : forms) {
        EXPECT_EQ(Redaction::clean("key " + akia + form + " end"), "key [redacted][redacted] end") << form;
        EXPECT_EQ(Redaction::clean("[redacted]" + form), "[redacted][redacted]") << form;
        EXPECT_EQ(Redaction::clean(form + "[redacted]"), "[redacted][redacted]") << form;
    }

    const std::string three = "[redacted][redacted][redacted]";
    expectCleaned({
        {"key AKIA" "ABCDEFGHIJKLMNOP" "sk-" "abcdefghijklmnop end", "key [redacted][redacted] end"},
        {asia + akia + sk, three},
        {akia + sk + "," + asia + sk, "[redacted][redacted],[redacted][redacted]"},
        {"[redacted]" + akia + sk, three},
        {akia + "[redacted]" + sk, three},
        {"token=" + akia + sk, R"(token="[redacted]")"},
        {"(" + akia + sk + ")", "([redacted][redacted])"},
    });
}

// Every credential form, as it stands in text: what the form keeps of it is nothing, so a text
// made of them alone comes out as markers only.
std::vector<std::string> everyCredentialForm() {
    return {
        "sk-" + body20,
        "Bearer " + body20,
        "eyJ" "hbGciOiJI.eyJzdWIiOjE.c2lnbmF0dXJl",
        "gh" "p_" + body20,
        "gh" "o_" + body30,
        "github" "_pat_" "11AB_" + body20,
        "ya29" "." + body20,
        "xox" "b-1234567890-" + body12,
        "AKIA" "QW3RTY7UIO0PZX8C",
        "ASIA" "ZX8CVB2NMA5SDF9G",
        "AIza" + body30,
    };
}

// Whether the text is the context around nothing but markers: no character of a credential
// survived. The redactor writes a bearer credential back as "Bearer [redacted]".
bool onlyMarkersBetween(std::string text, const std::string& before, const std::string& after) {
    if (!text.starts_with(before) || !text.ends_with(after)) return false;
    text = text.substr(before.size(), text.size() - before.size() - after.size());
    if (text.empty()) return false;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, 10, "[redacted]") == 0) at += 10;
        else if (text.compare(at, 17, "Bearer [redacted]") == 0) at += 17;
        else return false;
    }
    return true;
}

using Redact = std::function<std::string(const std::string&)>;

// The cleaner and the redactor's two operations that build on it, by name.
std::vector<std::pair<std::string, Redact>> entryPoints() {
    static const Redactor redactor({"/home/ann"}, {"webapp"}, {"/home/ann/code/webapp"});
    return {
        {"clean", [](const std::string& s) { return Redaction::clean(s); }},
        {"text", [](const std::string& s) { return redactor.text(s); }},
        {"freeText", [](const std::string& s) { return redactor.freeText(s); }},
    };
}

TEST(RedactionClean, EveryGluedPairAndTripleIsRedactedWhole) {
    // A credential glued to the end of another: the first one's characters may include the second
    // one's prefix ("ghp_…" takes "sk", "sk-…" takes "Bearer"), and the rest of the second secret
    // must not be left behind. The redactor builds on the cleaner; all three are checked.
    const std::vector<std::string> forms = everyCredentialForm();
    std::vector<std::string> glued;
    for (const auto& first : forms)
        for (const auto& second : forms) glued.push_back(first + second);
    const std::string& sk = forms[0];
    const std::string& bearer = forms[1];
    const std::string& ghp = forms[3];
    const std::string& pat = forms[5];
    const std::string& ya29 = forms[6];
    const std::string& xoxb = forms[7];
    glued.push_back(ghp + sk + bearer);
    glued.push_back(pat + xoxb + ya29);
    glued.push_back(sk + sk + sk);

    for (const auto& [name, redact] : entryPoints()) {
        for (const auto& text : glued) {
            EXPECT_TRUE(onlyMarkersBetween(redact("key " + text + " end"), "key ", " end"))
                << name << ": " << text << " -> " << redact("key " + text + " end");
            EXPECT_TRUE(onlyMarkersBetween(redact(text), "", "")) << name << ": " << text;
        }
    }
}

// A made-up body of `length` characters: letters and digits, with the form's other characters
// (`specials`) spread through it but never at its end. No body holds a credential's prefix.
std::string madeBody(std::size_t length, std::string_view specials = "") {
    const std::string letters = body30 + body20 + body12;
    std::string made = letters.substr(0, length);
    for (std::size_t at = 3, k = 0; !specials.empty() && at + 1 < length; at += 4, ++k)
        made[at] = specials[k % specials.size()];
    return made;
}

struct Credential {
    std::string text;
    bool cleaned;  // Redaction::clean replaces it standing alone, not only the redactor
};

// Every credential form the cleaner or the redactor's rules replace, at the shortest length the
// cleaner takes it and at the shortest the rules take it, with every prefix each form allows.
std::vector<Credential> everyFormAtItsShortest() {
    std::vector<Credential> all;
    const auto add = [&](std::string text, bool cleaned) { all.push_back({std::move(text), cleaned}); };
    const std::string dashed = "_-";
    const std::string token68 = "-._~+/";
    add("sk-" + madeBody(12, dashed), true);
    for (const std::string prefix : {"sk-", "pk-", "rk-"}) add(prefix + madeBody(8, dashed), false);
    add("Bearer " + madeBody(12, token68), true);
    add("bearer\t" + madeBody(1), false);
    add("eyJ" + madeBody(8, dashed) + "." + madeBody(8, dashed) + "." + madeBody(8, dashed), true);
    add("eyJ" + madeBody(8, dashed) + "." + madeBody(8, dashed), false);
    add("eyJ" + madeBody(8, dashed) + "." + madeBody(8, dashed) + "." + madeBody(1), false);
    for (const char kind : std::string("pousr")) {
        add("gh" + std::string(1, kind) + "_" + madeBody(20), true);
        add("gh" + std::string(1, kind) + "_" + madeBody(16), false);
    }
    add("github" "_pat_" + madeBody(20, "_"), true);
    add("github" "_pat_" + madeBody(16, "_"), false);
    add("ya29" "." + madeBody(20, "_.-"), true);
    for (const char kind : std::string("baprs")) {
        add("xox" + std::string(1, kind) + "-" + madeBody(10, "-"), true);
        add("xox" + std::string(1, kind) + "-" + madeBody(8, "-"), false);
    }
    add("AKIA" "QW3RTY7UIO0PZX8C", true);
    add("ASIA" "ZX8CVB2NMA5SDF9G", true);
    add("AIza" + madeBody(30, dashed), true);
    add("0123456789abcdef0123456789abcdef", false);  // a long token-like run
    return all;
}

TEST(RedactionClean, EveryGluedPairOfEveryFormAtItsShortestIsRedactedWhole) {
    // At its shortest a body ends soonest, so the next credential's prefix is the first thing the
    // body could take; a form that only the redactor's rules replace must still be found whole
    // after the cleaner has run. The cleaner is held to its own forms.
    const std::vector<Credential> forms = everyFormAtItsShortest();
    for (const auto& [name, redact] : entryPoints()) {
        std::vector<std::string> known;
        for (const auto& form : forms)
            if (form.cleaned || name != "clean") known.push_back(form.text);
        std::vector<std::string> glued;
        for (const auto& first : known)
            for (const auto& second : known) glued.push_back(first + second);
        for (std::size_t i = 0; i < known.size(); ++i) {
            glued.push_back(known[i] + known[i] + known[i]);
            glued.push_back(known[i] + known[(i + 1) % known.size()] + known[(i + 2) % known.size()]);
        }
        for (const auto& text : glued) {
            const std::string redacted = redact("key " + text + " end");
            EXPECT_TRUE(onlyMarkersBetween(redacted, "key ", " end")) << name << ": " << text << " -> " << redacted;
            EXPECT_TRUE(onlyMarkersBetween(redact(text), "", "")) << name << ": " << text;
        }
    }
}

TEST(RedactionClean, ALongRunOfGluedCredentialsOfEveryFormLeavesNothing) {
    // Each credential stands at a word boundary only once the one before it is replaced, maybe by
    // a later rule: a long run of them of alternating forms comes out as markers, however many
    // passes that takes (or as one marker when it takes too many).
    std::string cleanedRun;
    std::string run;
    for (int round = 0; round < 3; ++round) {
        for (const auto& form : everyFormAtItsShortest()) {
            run += form.text;
            if (form.cleaned) cleanedRun += form.text;
        }
    }
    for (const auto& [name, redact] : entryPoints()) {
        const std::string& text = name == "clean" ? cleanedRun : run;
        EXPECT_TRUE(onlyMarkersBetween(redact("key " + text + " end"), "key ", " end")) << name;
    }
}

TEST(RedactionClean, BearerValuesAreRedactedToTheirEnd) {
    // A bearer value is letters, digits and "-._~+/", then "=" padding; whichever of them comes
    // after the shortest value the cleaner takes is part of it too.
    const std::vector<std::string> values = {
        body12 + "~tail", body12 + "-._~+/" + body12 + "==", "ab~cd/ef+gh" + body12, body12 + "==",
    };
    for (const auto& [name, redact] : entryPoints()) {
        for (const auto& value : values) {
            EXPECT_EQ(redact("Authorization: Bearer " + value + " next"), "Authorization: [redacted] next")
                << name << ": " << value;
        }
    }
}

TEST(RedactionClean, AssignedValuesEndWhereAGluedCredentialBegins) {
    expectCleaned({
        // The key name glued to the end of a token is no part of it, and its value is replaced.
        {"gh" "p_" + body20 + "token=" + body12, R"([redacted]token="[redacted]")"},
        {"sk-" + body20 + "Secret: " + body12, R"([redacted]Secret: "[redacted]")"},
        // A bearer credential glued to an unquoted value is replaced with it.
        {"token=" + body12 + "Bearer " + body20, R"(token="[redacted]")"},
    });
}

TEST(RedactionClean, VeryLongCredentialsAreReplacedWholeNotGivenUpOn) {
    // Bodies look for the next credential at every character; that must not exhaust the engine on
    // the longest body ever scanned, which would leave nothing of the text.
    std::string letters;
    while (letters.size() < 60000) letters += body30;
    for (const std::string& prefix : {std::string("sk-"), std::string("AIza"), std::string("gh" "p_")})
        EXPECT_EQ(Redaction::clean("a " + prefix + letters + " b"), "a [redacted] b") << prefix;
}

TEST(RedactionClean, MarkersAreLeftAsTheyAre) {
    // Cleaning what cleaning gave changes nothing: no rule reaches into a marker, and a marker
    // assigned to a key is replaced by itself.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "[redacted]";
    const std::vector<std::string> cleaned = {
        "[redacted]",
        R"(token: "[redacted]")",
        R"({"api_key": "[redacted]", "secret": "[redacted]"})",
        "Bearer [redacted]",
        "sk-[redacted]",
        Redaction::clean(many),
        Redaction::clean("token=[redacted]"),
        Redaction::clean("AKIA" "QW3RTY7UIO0PZX8C" "sk-" + body20 + " token=" + body20),
    };
    for (const auto& text : cleaned) EXPECT_EQ(Redaction::clean(text), text);
    EXPECT_EQ(Redaction::clean(many).size(), Redaction::limit);
}

TEST(RedactionClean, CutsToFourThousandCharacters) {
    // Each "é" here is two scalars (e + combining acute) but one character.
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "e\xCC\x81";
    const std::string cleaned = Redaction::clean(text);
    EXPECT_EQ(unicode::graphemeCount(cleaned), Redaction::limit);
    EXPECT_EQ(cleaned, text.substr(0, 3 * Redaction::limit));

    EXPECT_EQ(Redaction::clean("short"), "short");
    EXPECT_EQ(Redaction::clean(""), "");
}

TEST(RedactionClean, CredentialAcrossTheCutIsRedactedWhole) {
    // The marker fits before the cut: the whole credential is gone, not just its kept part.
    const std::string before(3990, '.');
    EXPECT_EQ(Redaction::clean(before + "gh" "p_" + body30 + " tail"), before + "[redacted]");

    // The marker would straddle the cut: the text ends before it, and nothing of the key remains.
    for (std::size_t length : {3991u, 3996u, 3999u}) {
        const std::string dots(length, '.');
        EXPECT_EQ(Redaction::clean(dots + "sk-" + body30), dots) << length;
    }

    // An assignment whose quoted marker straddles the cut keeps the key part only.
    const std::string filler(3985, ' ');
    EXPECT_EQ(Redaction::clean(filler + "token=" + body30), filler + "token=\"");
}

TEST(RedactionClean, LongInputsAreBoundedAndCutOnCharacterBoundaries) {
    // Far more than is ever scanned; the credential at the start is still caught.
    std::string big = "Bearer " + body20 + " ";
    while (big.size() < 200 * 1024) big += "\xE2\x82\xAC";  // euro sign, 3 bytes
    const std::string cleaned = Redaction::clean(big);
    EXPECT_EQ(cleaned.rfind("[redacted] ", 0), 0u);
    EXPECT_EQ(unicode::graphemeCount(cleaned), Redaction::limit);
    EXPECT_TRUE(unicode::isValid(cleaned));

    // Characters so long that fewer than the limit fit in the scanned part: only whole ones are
    // kept, none split after its base letter.
    std::string cluster = "a";
    for (int i = 0; i < 20; ++i) cluster += "\xCC\x81";
    std::string heavy;
    for (int i = 0; i < 3000; ++i) heavy += cluster;
    const std::string kept = Redaction::clean(heavy);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(unicode::graphemeCount(kept), 3000u);
    EXPECT_EQ(kept.size() % cluster.size(), 0u);
    EXPECT_EQ(kept, heavy.substr(0, kept.size()));
}

TEST(RedactionClean, IllFormedUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(Redaction::clean("\xFFsk-" + body20 + " \xC3"), "\xEF\xBF\xBD[redacted] \xEF\xBF\xBD");
}

TEST(RedactionClean, CanBeCalledFromManyThreads) {
    const std::string text =
        "Authorization: Bearer " + body20 + R"( {"api_key": "x"} )" + std::string(5000, 'z');
    const std::string expected = Redaction::clean(text);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                if (Redaction::clean(text) != expected) ++mismatches[t];
        });
    }
    for (auto& thread : threads) thread.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(RedactionSource, KeepsOnlyShortCleanLabels) {
    const std::vector<std::string> kept = {"env", "ANTHROPIC_API_KEY", "apiKeyHelper", "config.toml-v2",
                                           std::string(40, 'a')};
    for (const auto& label : kept) EXPECT_EQ(Redaction::source(label), label);

    const std::vector<std::string> replaced = {
        std::string(41, 'a'), "my key", "", "sk-" + body20,  // too long, a space, empty, a credential
        "label\n", "/etc/key", "caf\xC3\xA9", "a\xFF",
    };
    for (const auto& label : replaced) EXPECT_EQ(Redaction::source(label), "[redacted]") << label;
}

}  // namespace
}  // namespace zumbrel
