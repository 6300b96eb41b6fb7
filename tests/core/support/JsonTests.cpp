/*
 * Checks the JSON helpers with GoogleTest: how values are decoded and encoded, what an error says
 * and where it points, how dump lays out its text, and when parse refuses a document. Home and
 * Catalogue are nested records whose from_json and to_json call the helpers, so an error has a
 * path to collect on its way out; Shade plays the same part for enums. decodeError turns an
 * expected throw into a value whose message, path and reason can be compared. The tests share no
 * mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/support/Json.hpp"

namespace zumbrel {

namespace {

enum class Shade { light, dark };

}  // namespace

// The unnamed namespace is closed around this because a specialization must stand in a namespace
// that encloses its template, which the unnamed one does not. The type string is the name that the
// enum error messages quote.
template <>
struct json::EnumText<Shade> {
    static constexpr std::string_view type = "Shade";
    // A new Shade needs a pair here and a larger count. A count above the number of pairs would
    // still compile, filling the rest with light and an empty name.
    static constexpr std::array<std::pair<Shade, std::string_view>, 2> cases = {{
        {Shade::light, "light"},
        {Shade::dark, "dark"},
    }};
};

namespace {

// A small nested record, coded the way the model's records are.
struct Home {
    std::string name;
    std::string home;
    std::optional<int> port;
};

// Members are read in this order and the first failure ends the decoding, so a record that lacks
// both name and home reports name.
void from_json(const Json& j, Home& h) {
    h.name = json::required<std::string>(j, "name");
    h.home = json::required<std::string>(j, "home");
    h.port = json::optional<int>(j, "port");
}

void to_json(Json& j, const Home& h) {
    // Starting from an empty object drops whatever j held. Without it, writing a Home with no port
    // over an earlier one would keep the old port.
    j = Json::object();
    json::put(j, "name", h.name);
    json::put(j, "home", h.home);
    json::putOptional(j, "port", h.port);
}

struct Catalogue {
    std::vector<Home> profiles;
};

void from_json(const Json& j, Catalogue& c) {
    c.profiles = json::required<std::vector<Home>>(j, "profiles");
}

// The DecodeError that `f` throws; fails the test when it throws none.
template <class F>
json::DecodeError decodeError(F&& f) {
    try {
        f();
    } catch (const json::DecodeError& e) {
        return e;
    }
    // ADD_FAILURE records the failure and carries on, which a function that returns a value needs:
    // FAIL would return void. The empty error that follows then fails the caller's comparison as
    // well. An exception of another type is not caught here and reaches GoogleTest.
    ADD_FAILURE() << "no DecodeError";
    return json::DecodeError("");
}

TEST(JsonIntegers, WholeNumbersInRangeOnly) {
    EXPECT_EQ(json::decode<int>(json::parse("5")), 5);
    // What counts is the value, not the spelling: 5.0 is whole and accepted, as is -4.0e3 below,
    // while 5.5 is refused.
    EXPECT_EQ(json::decode<int>(json::parse("5.0")), 5);
    EXPECT_EQ(json::decode<int>(json::parse("-7")), -7);
    EXPECT_EQ(json::decode<std::int64_t>(json::parse("9223372036854775807")),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(json::decode<std::int64_t>(json::parse("-9223372036854775808")),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(json::decode<std::uint64_t>(json::parse("18446744073709551615")),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(json::decode<std::int64_t>(json::parse("-4.0e3")), -4000);

    EXPECT_EQ(decodeError([] { json::decode<int>(json::parse("5.5")); }).message(),
              "Parsed JSON number <5.5> does not fit in Int.");
    // Two reasons for refusal are mixed here: a fraction (5.5, -0.25), and a whole number outside
    // 32 bits, such as 2147483648, one past the largest int.
    const std::vector<std::string> refusedAsInt = {"5.5",         "-0.25", "2147483648",
                                                   "-2147483649", "1e10",  "1e300"};
    for (const auto& text : refusedAsInt)
        EXPECT_THROW(json::decode<int>(json::parse(text)), json::DecodeError) << text;
    // The first text is 2^63, one past the largest int64 though it would fit a uint64. The other
    // two are floating-point numbers just outside the range on either side.
    const std::vector<std::string> refusedAsInt64 = {"9223372036854775808", "9.3e18", "-9.3e18"};
    for (const auto& text : refusedAsInt64)
        EXPECT_THROW(json::decode<std::int64_t>(json::parse(text)), json::DecodeError) << text;
    // 1.8446744073709552e19 is exactly 2^64 as a double. The largest uint64 also rounds to 2^64
    // when converted to double, so a range check written as "not greater than the maximum" would
    // wrongly let it in.
    const std::vector<std::string> refusedAsUInt = {"-1", "-1.0", "18446744073709551616",
                                                    "1.8446744073709552e19"};
    for (const auto& text : refusedAsUInt)
        EXPECT_THROW(json::decode<std::uint64_t>(json::parse(text)), json::DecodeError) << text;
    EXPECT_EQ(decodeError([] { json::decode<std::uint32_t>(json::parse("-1")); }).message(),
              "Parsed JSON number <-1> does not fit in UInt.");
    EXPECT_EQ(decodeError([] { json::decode<int>(json::parse("\"5\"")); }).message(),
              "Expected to decode Int but found a string instead.");
    EXPECT_THROW(json::decode<int>(json::parse("true")), json::DecodeError);
}

TEST(JsonMembers, NullReadsAsMissing) {
    const Json j = json::parse(R"({"a": null, "b": 3})");
    EXPECT_EQ(json::optional<int>(j, "a"), std::nullopt);
    EXPECT_EQ(json::optional<int>(j, "absent"), std::nullopt);
    EXPECT_EQ(json::optional<int>(j, "b"), 3);
    // The fallback also replaces a member that is present but null.
    EXPECT_EQ(json::optionalOr<int>(j, "a", 9), 9);
    EXPECT_EQ(decodeError([&] { json::required<int>(j, "a"); }).message(),
              "No value associated with key \"a\".");
    EXPECT_EQ(decodeError([&] { json::required<int>(j, "absent"); }).message(),
              "No value associated with key \"absent\".");
    // A value that is no object is reported as the wrong type, not as a missing key.
    EXPECT_EQ(decodeError([] { json::required<int>(Json::array(), "a"); }).message(),
              "Expected to decode Dictionary but found an array instead.");
}

TEST(JsonMembers, OptionalMembersAreLeftOutNotNull) {
    Json j;
    to_json(j, Home{"work", "/h", std::nullopt});
    EXPECT_FALSE(j.contains("port"));
    // Writes into the same j again, so the record must replace what the first call left.
    to_json(j, Home{"work", "/h", 8080});
    EXPECT_EQ(j["port"], 8080);
}

TEST(JsonErrors, PathNamesWhereDecodingFailed) {
    const auto wrongType = decodeError([] {
        json::decode<Catalogue>(json::parse(R"({"profiles": [{"name": "a", "home": 5}]})"));
    });
    EXPECT_EQ(wrongType.path(), "profiles[0].home");
    EXPECT_EQ(wrongType.message(),
              "Expected to decode String but found a number instead. (at profiles[0].home)");

    const auto missing = decodeError([] {
        json::decode<Catalogue>(json::parse(R"({"profiles": [{"name": "a", "home": "/a"}, {"name": "b"}]})"));
    });
    // A missing member is reported at the object that lacks it, profiles[1], whereas a member of
    // the wrong type is reported at the member itself, as in profiles[0].home above.
    EXPECT_EQ(missing.path(), "profiles[1]");
    // reason() is the text without the "(at ...)" ending that message() adds when there is a path.
    EXPECT_EQ(missing.reason(), "No value associated with key \"home\".");

    const auto badPort = decodeError([] {
        json::decode<Catalogue>(json::parse(R"({"profiles": [{"name": "a", "home": "/a", "port": 1.5}]})"));
    });
    EXPECT_EQ(badPort.path(), "profiles[0].port");

    const auto nested =
        decodeError([] { json::decode<std::vector<std::vector<int>>>(json::parse(R"([[1], [2, "x"]])")); });
    // Indexes count from zero and follow each other with no dot: the second inner array, then its
    // second element.
    EXPECT_EQ(nested.path(), "[1][1]");
}

TEST(JsonCases, SingleCaseNeedsExactlyOneMember) {
    const Json one = json::parse(R"({"path": {"_0": "/x"}})");
    const json::Case c = json::singleCase(one);
    EXPECT_EQ(c.name, "path");
    EXPECT_EQ(c.payload, json::parse(R"({"_0": "/x"})"));
    // The value is wrapped in an object under the key "_0", which makes it equal to the document
    // parsed above.
    EXPECT_EQ(json::caseWithValue("path", std::string("/x")), one);
    EXPECT_EQ(json::caseObject("none"), json::parse(R"({"none": {}})"));

    for (const char* text : {"{}", R"({"a": {}, "b": {}})"})
        EXPECT_EQ(decodeError([&] { json::singleCase(json::parse(text)); }).message(),
                  "Invalid number of keys found, expected one.")
            << text;
    // A bare string is refused too, even though it could name a case without a payload.
    EXPECT_THROW(json::singleCase(json::parse("\"path\"")), json::DecodeError);
}

TEST(JsonDump, PrettySortedWithPlainSlashes) {
    // The keys go in as zeta, alpha, mid, so the expected order can't come from insertion.
    Json j = Json::object();
    j["zeta"] = 1;
    j["alpha"] = "/usr/local/bin";
    j["mid"] = Json::array({true, nullptr});
    EXPECT_EQ(json::dump(j),
              "{\n"
              "  \"alpha\": \"/usr/local/bin\",\n"
              "  \"mid\": [\n"
              "    true,\n"
              "    null\n"
              "  ],\n"
              "  \"zeta\": 1\n"
              "}\n");
    // Text from outside with ill-formed UTF-8 is written, not refused.
    EXPECT_EQ(json::dump(Json("a\xFF")), "\"a\xEF\xBF\xBD\"\n");
}

TEST(JsonDump, NonFiniteNumbersRefuseToEncode) {
    using limits = std::numeric_limits<double>;
    const double values[] = {limits::quiet_NaN(), limits::infinity(), -limits::infinity()};
    for (double v : values) {
        EXPECT_THROW(json::dump(Json(v)), json::EncodeError) << v;
        Json nested = Json::object();
        // Puts the number inside an object in an array in an object, so a check of the outermost
        // value alone would miss it.
        nested["list"] = Json::array({1, Json::object({{"x", v}})});
        EXPECT_THROW(json::dump(nested), json::EncodeError) << v;
    }
    EXPECT_EQ(json::dump(Json(0.5)), "0.5\n");
}

TEST(JsonParse, InvalidDocumentsAreDecodeErrors) {
    const std::vector<std::string> invalid = {
        "", "{", "[1,]", R"({"a": 1} x)", "{'a': 1}", "nul", "\"a\xFF\"",
        "1e999",   // too large for a double
        "-1e999",
    };
    for (const auto& text : invalid) {
        const auto e = decodeError([&] { json::parse(text); });
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // message begins with this prefix.
        EXPECT_EQ(e.message().rfind("The data isn't valid JSON: ", 0), 0u) << text << ": " << e.message();
        // The JSON library's own exception tag must not show through in the message.
        EXPECT_EQ(e.message().find("[json.exception"), std::string::npos) << e.message();
    }
    EXPECT_EQ(json::parse(" {\"a\": [1, 2.5]} \n"), Json::object({{"a", Json::array({1, 2.5})}}));
}

// `levels` arrays (or objects) inside each other, with `inner` in the innermost one.
std::string nested(int levels, bool objects, const std::string& inner = "1") {
    // nested(2, false) gives [[1]]. An inner "[]" adds a level of its own: nested(512, true, "[]")
    // is 513 levels deep and so refused.
    std::string text;
    for (int i = 0; i < levels; ++i) text += objects ? R"({"k":)" : "[";
    text += inner;
    for (int i = 0; i < levels; ++i) text += objects ? "}" : "]";
    return text;
}

TEST(JsonParse, NestingDeeperThanTheSharedLimitIsRefused) {
    // The cases and the message below spell out 512, so a changed limit stops the test here
    // instead of failing case by case.
    ASSERT_EQ(json::maximumDepth, 512);
    const std::string tooDeep = "The data isn't valid JSON: it nests arrays and objects more than 512 levels deep.";
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"512 arrays", nested(512, false), true},
        {"513 arrays", nested(513, false), false},
        {"512 empty arrays", std::string(512, '[') + std::string(512, ']'), true},
        {"513 empty arrays", std::string(513, '[') + std::string(513, ']'), false},
        {"512 objects", nested(512, true), true},
        {"513 objects", nested(513, true), false},
        {"511 objects around an empty array", nested(511, true, "[]"), true},
        {"512 objects around an empty array", nested(512, true, "[]"), false},
        // Brackets inside strings are text, escaped quotes included.
        {"brackets in a string", R"(["\"[[)" + std::string(1000, '[') + R"("])", true},
        {"many levels in a row, never deep", [] {
             // Opens 100,001 brackets but is never more than 501 levels deep, so a count that did
             // not go down at closing brackets would refuse it.
             std::string s = "[";
             for (int i = 0; i < 200; ++i) s += (i ? "," : "") + nested(500, false);
             return s + "]";
         }(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::nestsTooDeeply(c.text), !c.accepted) << c.name;
        // parseOrDiscarded reports a refusal through its result instead of throwing, and must draw
        // the line at the same depth as parse.
        EXPECT_EQ(json::parseOrDiscarded(c.text).is_discarded(), !c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_NO_THROW((void)json::parse(c.text)) << c.name;
        } else {
            EXPECT_EQ(decodeError([&] { json::parse(c.text); }).message(), tooDeep) << c.name;
        }
    }
}

// Ten megabytes of text of which only the first page can be read: the rest is mapped without
// access, so anything that reads beyond the first page ends the test program.
class FirstPageOnly {
public:
    explicit FirstPageOnly(char fill) : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
        void* mapped = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) return;
        // Stored before mprotect is tried, so the destructor unmaps the range even if that call
        // fails. A constructor that stops early leaves ready() false.
        data_ = static_cast<char*>(mapped);
        if (::mprotect(data_, page_, PROT_READ | PROT_WRITE) != 0) return;
        std::memset(data_, fill, page_);
        ready_ = true;
    }
    ~FirstPageOnly() {
        if (data_) ::munmap(data_, size);
    }
    // A copy would unmap the same range a second time.
    FirstPageOnly(const FirstPageOnly&) = delete;
    FirstPageOnly& operator=(const FirstPageOnly&) = delete;

    static constexpr std::size_t size = 10'000'000;
    bool ready() const { return ready_; }
    std::size_t readable() const { return page_; }
    // The view spans the full size although only readable() bytes can be touched. It needs ready()
    // to be true and must not outlive this object.
    std::string_view text() const { return {data_, size}; }

private:
    std::size_t page_;
    char* data_ = nullptr;
    bool ready_ = false;
};

// The parser alone takes seconds and most of a gigabyte on ten megabytes of opening brackets; the
// refusal reads no further than the level past the limit, far inside the first page.
TEST(JsonParse, TenMegabytesOfOpeningBracketsAreRefusedAtOnce) {
    const FirstPageOnly brackets('[');
    ASSERT_TRUE(brackets.ready());
    // The 513th bracket, where the refusal is due, must lie within the readable page; otherwise
    // even a correct scan would crash.
    ASSERT_GT(brackets.readable(), std::size_t(json::maximumDepth) + 1);
    EXPECT_TRUE(json::nestsTooDeeply(brackets.text()));
    // The depth has to be checked before the parser sees the text, since a parser reading on would
    // run into the pages without access.
    EXPECT_THROW((void)json::parse(brackets.text()), json::DecodeError);
    EXPECT_TRUE(json::parseOrDiscarded(brackets.text()).is_discarded());
}

TEST(JsonEnums, NamesOnlyAsValuesAndMapKeys) {
    EXPECT_EQ(json::decode<Shade>(Json("dark")), Shade::dark);
    EXPECT_EQ(json::encode(Shade::light), Json("light"));
    // Names are matched by exact case, so "Dark" is refused where "dark" is taken.
    EXPECT_EQ(decodeError([] { json::decode<Shade>(Json("Dark")); }).message(),
              "Cannot initialize Shade from invalid String value Dark");

    const auto map = json::decode<std::map<Shade, int>>(json::parse(R"({"light": 1, "dark": 2})"));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(map, (std::map<Shade, int>{{Shade::light, 1}, {Shade::dark, 2}}));
    EXPECT_EQ(json::encode(map), json::parse(R"({"dark": 2, "light": 1})"));

    const auto unknown = decodeError(
        [] { json::decode<std::map<Shade, int>>(json::parse(R"({"light": 1, "dim": 2})")); });
    // A bad key is located by the key itself, just as a bad value under it would be.
    EXPECT_EQ(unknown.path(), "dim");
    EXPECT_EQ(unknown.reason(), "Cannot initialize Shade from invalid String value dim");
}

TEST(JsonDates, StoredDatesOnly) {
    const Time t = json::decode<Time>(Json("2024-05-01T12:34:56.789Z"));
    // Encoding gives back the same text, so the milliseconds survive the round trip.
    EXPECT_EQ(json::encode(t), Json("2024-05-01T12:34:56.789Z"));
    EXPECT_EQ(decodeError([] { json::decode<Time>(Json("yesterday")); }).message(), "Invalid date yesterday");
}

}  // namespace
}  // namespace zumbrel
