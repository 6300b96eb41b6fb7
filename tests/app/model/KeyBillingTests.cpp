/*
 * Checks the title and detail that KeyBilling::text words for a tool that isn't running on a plan.
 * Each row of one table gives the provider, profile, source and settings file to pass in, and the
 * loop compares both texts whole, so a changed comma fails its row. The rows show three shapes of
 * answer: Codex's, a key source's, and a route's for a source that isn't matched as a key.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/model/KeyBilling.hpp"

namespace zumbrel {
namespace {

// One row: the arguments of KeyBilling::text and the two texts it must give. The pointers refer to
// string literals, so a row owns nothing.
struct Wording {
    const char* what;
    Provider provider;
    const char* profile;
    const char* source;
    // Nullopt is a source without a known file: the detail then says "your Claude settings" or
    // "your Antigravity settings" where the path would stand.
    std::optional<const char*> settings;
    const char* title;
    const char* detail;
};

TEST(KeyBillingText, WordsEachToolAndSource) {
    // A key source is matched whole and by letter case: ANTHROPIC_API_KEY is a key, while
    // anthropic_api_key and the same name with a trailing space are worded as routes. The odd
    // spacing in the last row's texts comes from that trailing space and has to stay.
    const std::vector<Wording> cases = {
        {"codex names the account and neither source nor file", Provider::codex, "codex-work", "OPENAI_API_KEY",
         "~/.codex/config.toml", "Codex is billing an API key",
         "codex-work was logged in with an API key. Log it in again with ChatGPT to use its plan."},
        {"codex, a key source and no file", Provider::codex, "codex-main", "apiKeyHelper", std::nullopt,
         "Codex is billing an API key",
         "codex-main was logged in with an API key. Log it in again with ChatGPT to use its plan."},
        {"claude, a key in a file under the home", Provider::claude, "claude-work", "ANTHROPIC_API_KEY",
         "~/.claude/settings.json", "Claude is billing an API key",
         "ANTHROPIC_API_KEY in ~/.claude/settings.json comes before every plan. Move the key to your shell to fix it."},
        {"claude, a key helper and no file", Provider::claude, "claude-work", "apiKeyHelper", std::nullopt,
         "Claude is billing an API key",
         "apiKeyHelper in your Claude settings comes before every plan. Move the key to your shell to fix it."},
        {"each key source counts", Provider::claude, "claude-a", "api_key", std::nullopt,
         "Claude is billing an API key",
         "api_key in your Claude settings comes before every plan. Move the key to your shell to fix it."},
        {"the last key source counts", Provider::antigravity, "agy-a", "api_key_helper", "/etc/agy.json",
         "Antigravity is billing an API key",
         "api_key_helper in /etc/agy.json comes before every plan. Move the key to your shell to fix it."},
        {"a key source differing in letter case is a route", Provider::claude, "claude-work", "anthropic_api_key",
         "~/.claude/settings.json", "Claude is using anthropic_api_key, not a plan",
         "~/.claude/settings.json routes it to anthropic_api_key ahead of every plan. Remove that to use your plans."},
        {"another provider's route", Provider::claude, "claude-work", "Amazon Bedrock", std::nullopt,
         "Claude is using Amazon Bedrock, not a plan",
         "your Claude settings routes it to Amazon Bedrock ahead of every plan. Remove that to use your plans."},
        {"antigravity without a file", Provider::antigravity, "agy-main", "Vertex AI", std::nullopt,
         "Antigravity is using Vertex AI, not a plan",
         "your Antigravity settings routes it to Vertex AI ahead of every plan. Remove that to use your plans."},
        {"a key source inside a longer text is a route", Provider::claude, "claude-work", "ANTHROPIC_API_KEY ",
         std::nullopt, "Claude is using ANTHROPIC_API_KEY , not a plan",
         "your Claude settings routes it to ANTHROPIC_API_KEY  ahead of every plan. Remove that to use your plans."},
    };
    for (const Wording& c : cases) {
        SCOPED_TRACE(c.what);
        // An absent file must stay absent here: turned into an empty string, it would count as a
        // file that is named.
        const std::optional<std::string_view> settings =
            c.settings ? std::optional<std::string_view>(*c.settings) : std::nullopt;
        const KeyBilling::Text text = KeyBilling::text(c.provider, c.profile, c.source, settings);
        EXPECT_EQ(text.title, c.title);
        EXPECT_EQ(text.detail, c.detail);
    }
}

}  // namespace
}  // namespace zumbrel
