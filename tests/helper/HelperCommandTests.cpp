// In-process checks of the helper's argument readers: the words of `zumbrel project` and the
// status line's terminal width.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ProjectCommand.hpp"
#include "StatusLineCommand.hpp"

namespace zumbrel::helper {
namespace {

TEST(ProjectRuleWords, ReadTheToolAndTheRule) {
    struct Case {
        std::vector<std::string> words;
        Provider provider;
        Rule rule;
    };
    const std::vector<Case> cases = {
        {{"claude", "all"}, Provider::claude, Rule::all()},
        {{"codex", "off"}, Provider::codex, Rule::off()},
        {{"agy", "only", "agy-main"}, Provider::antigravity, Rule::only({ProfileID("agy-main")})},
        // Listed twice or out of order: one set.
        {{"claude", "only", "claude-b", "claude-a", "claude-b"}, Provider::claude,
         Rule::only({ProfileID("claude-a"), ProfileID("claude-b")})},
    };
    for (const auto& test : cases) {
        const auto request = parseProjectRule(test.words);
        EXPECT_EQ(request.provider, test.provider) << test.words[0];
        EXPECT_EQ(request.rule, test.rule) << test.words[1];
    }
}

TEST(ProjectRuleWords, RefuseAnythingElseAsAUsageError) {
    const std::vector<std::vector<std::string>> refused = {
        {}, {"claude"}, {"antigravity", "all"}, {"Claude", "all"}, {"claude", "ALL"},
        {"claude", "only"}, {"claude", "off", "claude-a"}, {"claude", "none"},
    };
    for (const auto& words : refused) {
        EXPECT_THROW(parseProjectRule(words), CLI::ValidationError) << (words.empty() ? "" : words[0]);
    }
}

TEST(StatusLineColumns, TakeAPositiveColumnsVariable) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"120", 120}, {"1", 1}, {"0", std::nullopt}, {"-5", std::nullopt}, {"80x", std::nullopt},
        {"", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto columns = statusLineColumns({{"COLUMNS", text}});
        // Without a usable variable the controlling terminal answers, if there is one.
        if (expected) {
            EXPECT_EQ(columns, expected) << text;
        } else {
            EXPECT_EQ(columns, statusLineColumns({})) << text;
        }
    }
}

}  // namespace
}  // namespace zumbrel::helper
