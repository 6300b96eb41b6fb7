// A generated corpus of Claude Code transcripts for the benchmarks that count them.
//
// 1 GiB by default; ZUMBREL_BENCH_CORPUS_MB sets another size. It lies in a temporary folder with
// the shapes Claude Code writes: user prompts, assistant lines with a usage object (several lines
// per message as its content blocks arrive), thinking blocks, tool results with large text,
// summaries, and now and then a malformed or a spaced-out line.

#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/support/StoredDate.hpp"
#include "core/support/Time.hpp"

namespace zumbrel::bench {

namespace fs = std::filesystem;

// Transcripts are dated around the real present, as the files' modification times are.
const Time kNow = systemNow();

// The one source of randomness for the whole corpus. Text is cut out of a pool built once, so even
// a long text costs a single draw. All conversations draw from the same sequence, so an added or
// removed draw changes everything generated after it.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {
        // A pool of JSON-escaped prose and code to cut tool output and messages from.
        const char* words[] = {"the",   "function", "return", "const",  "value",   "file",   "error",  "test",
                               "build", "std::string", "=>",   "{",      "}",       "if",     "(x)",    "path",
                               "int",   "for",      "while",  "Token",  "ledger",  "count",  "update", "0x1f"};
        // Fills at least 4 MiB. Of 40 equally likely picks, 24 choose a word (60 percent), 6 a
        // space, 4 an escaped newline, 2 an escaped quote, 2 an indent and 2 a number. A pick
        // below 24 is used directly as the index, so that bound has to match the length of
        // `words`.
        while (pool_.size() < (4u << 20)) {
            const int pick = static_cast<int>(random_() % 40);
            if (pick < 24) pool_ += words[pick];
            else if (pick < 30) pool_ += ' ';
            else if (pick < 34) pool_ += "\\n";
            else if (pick < 36) pool_ += "\\\"";
            else if (pick < 38) pool_ += "    ";
            else pool_ += std::to_string(random_() % 100000);
            // The space also keeps two escapes from touching, so a backslash in the pool has no
            // other backslash beside it.
            pool_ += ' ';
        }
    }

    // Text of about `size` bytes that is valid inside a JSON string.
    std::string text(std::size_t size) {
        // Capping at half the pool keeps the divisor in the next line well above zero.
        size = std::min(size, pool_.size() / 2);
        // A start just behind a backslash moves back onto it. Otherwise a text could begin with
        // the bare quote of an escaped one and end the JSON string too early.
        std::size_t start = random_() % (pool_.size() - size);
        while (start > 0 && pool_[start - 1] == '\\') --start;
        std::size_t end = start + size;
        // Never end inside an escape sequence.
        std::size_t backslashes = 0;
        // An odd run of backslashes at the end means that the last one opens an escape. Cutting
        // between a backslash and its quote leaves a run of one, so that backslash is dropped; a
        // run of two would be a finished pair and stay.
        for (std::size_t i = end; i > start && pool_[i - 1] == '\\'; --i) ++backslashes;
        if (backslashes % 2) --end;
        return pool_.substr(start, end - start);
    }

    // The length does not include the prefix: "msg_01" with 22 gives 28 characters.
    std::string token(const char* prefix, std::size_t length) {
        static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        std::string out = prefix;
        for (std::size_t i = 0; i < length; ++i) out += alphabet[random_() % 62];
        return out;
    }

    // Has the 8-4-4-4-12 layout of a UUID, but its characters come from the whole alphabet of
    // token(), not just hexadecimal digits.
    std::string uuid() {
        std::string u = token("", 32);
        return u.substr(0, 8) + "-" + u.substr(8, 4) + "-" + u.substr(12, 4) + "-" + u.substr(16, 4) + "-" +
               u.substr(20);
    }

    // Both ends are included, and `low` must not exceed `high`.
    std::size_t between(std::size_t low, std::size_t high) { return low + random_() % (high - low + 1); }
    // The chance is in thousandths: 300 is true in about 30 percent of calls.
    bool chance(unsigned perMille) { return random_() % 1000 < perMille; }

private:
    std::mt19937_64 random_;
    std::string pool_;
};

// One conversation's lines, written to `out` until it holds about `size` bytes.
class Conversation {
public:
    Conversation(Generator& g, std::string session, std::string cwd, Time start)
        : g_(g), session_(std::move(session)), cwd_(std::move(cwd)), time_(start) {}

    // Returns the exact number of bytes written, newlines included. The size is checked between
    // rounds and a round is always finished, so the result can exceed `size` by the rest of a
    // round.
    std::uint64_t write(std::ofstream& out, std::uint64_t size) {
        std::uint64_t written = 0;
        auto put = [&](const std::string& line) {
            out << line << '\n';
            written += line.size() + 1;
        };
        put(R"({"type":"summary","summary":")" + g_.text(60) + R"(","leafUuid":")" + g_.uuid() + R"("})");
        while (written < size) {
            put(userPrompt());
            const std::size_t rounds = g_.between(1, 8);
            for (std::size_t r = 0; r < rounds && written < size; ++r) {
                // One assistant message arrives as several lines, one per content block, with the
                // same id and the usage known so far.
                const std::string id = g_.token("msg_01", 22);
                const std::string request = g_.token("req_011C", 18);
                const std::size_t blocks = g_.between(1, 3);
                // Input and cache figures are drawn once per message and repeated on its lines, so
                // adding them up line by line would count a message of three blocks three times.
                // The shared id is what ties the lines together.
                const std::uint64_t input = g_.between(1, 40);
                const std::uint64_t cacheCreation = g_.between(0, 30000);
                const std::uint64_t cacheRead = g_.between(0, 150000);
                for (std::size_t b = 0; b < blocks; ++b) {
                    // The range widens with the block: up to 400 for the first and 1200 for the
                    // third. Draws of 100 and then 150 give 100 and 300, but a later line can also
                    // come out lower.
                    const std::uint64_t output = g_.between(1, 400) * (b + 1);
                    // A first block is thinking in about 30 percent of messages. Otherwise the
                    // last block is a tool call and those before it are text, so a message with a
                    // single thinking block has no tool call.
                    std::string content;
                    if (b == 0 && g_.chance(300))
                        content = R"({"type":"thinking","thinking":")" + g_.text(g_.between(300, 6000)) +
                                  R"(","signature":")" + g_.token("", 400) + R"("})";
                    else if (b + 1 == blocks)
                        content = R"({"type":"tool_use","id":")" + g_.token("toolu_01", 22) +
                                  R"(","name":"Bash","input":{"command":")" + g_.text(g_.between(20, 1500)) +
                                  R"(","description":")" + g_.text(40) + R"("}})";
                    else
                        content = R"({"type":"text","text":")" + g_.text(g_.between(50, 2500)) + R"("})";
                    // About one block in a thousand takes the spaced form.
                    if (g_.chance(1)) put(spacedAssistant(id, content, input, output));
                    else put(assistant(id, request, content, input, output, cacheCreation, cacheRead));
                }
                put(toolResult());
                if (g_.chance(2)) put("Error: " + g_.text(80));  // not JSON at all
                if (g_.chance(2)) {
                    // A line cut short by a crash, followed by the next line.
                    const std::string cut = assistant(g_.token("msg_01", 22), request, R"({"type":"text","text":"x"})",
                                                      1, 1, 0, 0);
                    // Written without a newline, so the tool result below continues the same line
                    // and the two together form one malformed line. As `put` is bypassed, the
                    // bytes are added by hand.
                    out << cut.substr(0, cut.size() / 2);
                    written += cut.size() / 2;
                    put(toolResult());
                }
            }
        }
        return written;
    }

private:
    // Links each line to the one before: it writes the previous uuid as the parent and then
    // remembers its own. The first line of a conversation has an empty parent. The clock moves on
    // by 0.2 to 40 seconds.
    std::string header(const std::string& type, const std::string& uuid) {
        time_ += std::chrono::milliseconds(g_.between(200, 40000));
        std::string h = R"({"parentUuid":")" + parent_ + R"(","isSidechain":false,"userType":"external","cwd":")" +
                        cwd_ + R"(","sessionId":")" + session_ + R"(","version":"1.0.98","gitBranch":"main","type":")" +
                        type + R"(",)";
        parent_ = uuid;
        return h;
    }

    std::string trailer(const std::string& uuid) {
        return R"("uuid":")" + uuid + R"(","timestamp":")" + StoredDate::format(time_) + R"("})";
    }

    std::string userPrompt() {
        const std::string uuid = g_.uuid();
        return header("user", uuid) + R"("message":{"role":"user","content":")" + g_.text(g_.between(20, 1500)) +
               R"("},)" + trailer(uuid);
    }

    std::string assistant(const std::string& id, const std::string& request, const std::string& content,
                          std::uint64_t input, std::uint64_t output, std::uint64_t cacheCreation,
                          std::uint64_t cacheRead) {
        const std::string uuid = g_.uuid();
        return header("assistant", uuid) + R"("message":{"id":")" + id +
               R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5-20250929","content":[)" + content +
               R"(],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":)" + std::to_string(input) +
               R"(,"cache_creation_input_tokens":)" + std::to_string(cacheCreation) +
               R"(,"cache_read_input_tokens":)" + std::to_string(cacheRead) +
               R"(,"cache_creation":{"ephemeral_5m_input_tokens":)" + std::to_string(cacheCreation) +
               R"(,"ephemeral_1h_input_tokens":0},"output_tokens":)" + std::to_string(output) +
               R"(,"service_tier":"standard"}},"requestId":")" + request + R"(",)" + trailer(uuid);
    }

    // The same kind of message with a space after colons and commas, and without cache figures or
    // a request id. It does not go through header(), so parent_ stays as it is and the next line
    // links to the line before this one.
    std::string spacedAssistant(const std::string& id, const std::string& content, std::uint64_t input,
                                std::uint64_t output) {
        time_ += std::chrono::milliseconds(500);
        return R"({"type": "assistant", "message": {"id": ")" + id + R"(", "content": [)" + content +
               R"(], "usage": {"input_tokens": )" + std::to_string(input) + R"(, "output_tokens": )" +
               std::to_string(output) + R"(}}, "uuid": ")" + g_.uuid() + R"(", "timestamp": ")" +
               StoredDate::format(time_) + R"("})";
    }

    std::string toolResult() {
        const std::string uuid = g_.uuid();
        // Drawn anew, so it differs from the id in the tool call before it.
        const std::string tool = g_.token("toolu_01", 22);
        // Mostly small outputs, now and then a file or a build log of tens of kilobytes.
        const std::size_t size = g_.chance(150) ? g_.between(8000, 60000) : g_.between(100, 6000);
        // Cut once and written twice, as the content and as stdout, so an output of 60000 bytes
        // makes a line of more than 120000.
        const std::string output = g_.text(size);
        return header("user", uuid) + R"("message":{"role":"user","content":[{"tool_use_id":")" + tool +
               R"(","type":"tool_result","content":")" + output + R"(","is_error":false}]},)" +
               R"("toolUseResult":{"stdout":")" + output + R"(","stderr":"","interrupted":false,"isImage":false},)" +
               trailer(uuid);
    }

    // Shared with the other conversations and not owned; it has to outlive this object.
    Generator& g_;
    std::string session_;
    std::string cwd_;
    Time time_;
    std::string parent_;
};

// The generated corpus, made once and removed at exit.
struct Corpus {
    fs::path root;
    fs::path projects;
    std::uint64_t bytes = 0;
    std::size_t files = 0;
    // The file made last. OneNewLine appends to it, and `bytes` does not follow that growth.
    fs::path lastFile;

    Corpus() {
        std::uint64_t target = 1024;
        if (const char* mb = std::getenv("ZUMBREL_BENCH_CORPUS_MB")) target = std::strtoull(mb, nullptr, 10);
        // From MiB to bytes: 1024 becomes 1 GiB.
        target <<= 20;

        std::string pattern = (fs::temp_directory_path() / "zumbrel-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        projects = root / "projects";

        // The fixed seed starts every run from the same random sequence; the dates still move with
        // kNow.
        Generator g(20260310);
        std::vector<std::uint64_t> sizes;
        const char* folders[] = {"-home-ann-src-app", "-home-ann-src-server", "-home-ann-notes", "-home-ann-src-lib",
                                 "-home-ann-scratch"};
        while (bytes < target) {
            // The five folders take turns: file 0 goes to the first, file 5 to the first again.
            const fs::path folder = projects / folders[files % 5];
            fs::create_directories(folder);
            const std::string session = g.uuid();
            lastFile = folder / (session + ".jsonl");
            // Conversations from a few kilobytes to tens of megabytes, most of them small.
            const double exponent = 13.0 + (g.between(0, 1000) / 1000.0) * 11.5;  // 8 KiB .. 23 MiB
            // An evenly drawn exponent favours small files: the middle draw, 500, gives 18.75 and
            // so about 430 KiB. The cap keeps the last conversation from aiming past the target,
            // though finishing its round may still exceed it slightly.
            const auto size = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::exp2(exponent)), target - bytes);
            const Time start = kNow - std::chrono::hours(g.between(1, 160));
            std::ofstream out(lastFile, std::ios::binary);
            sizes.push_back(Conversation(g, session, "/home/ann/src", start).write(out, std::max<std::uint64_t>(size, 1)));
            bytes += sizes.back();
            ++files;
        }
        // Sorted so that the smallest, median and largest size can be read off by position.
        std::sort(sizes.begin(), sizes.end());
        // Goes to stderr, apart from the benchmark report on stdout.
        std::fprintf(stderr, "corpus: %zu files, %.1f MiB (smallest %.1f KiB, median %.2f MiB, largest %.1f MiB) in %s\n",
                     files, bytes / 1048576.0, sizes.front() / 1024.0, sizes[sizes.size() / 2] / 1048576.0,
                     sizes.back() / 1048576.0, projects.c_str());
    }

    ~Corpus() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Generated at the first call, which can take a while, so benchmarks call it before their
    // timed loop. Keep the result as a reference, because the destructor of a copy would delete
    // the files.
    static Corpus& shared() {
        static Corpus corpus;
        return corpus;
    }
};

}  // namespace zumbrel::bench
