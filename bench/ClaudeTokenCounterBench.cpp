// Speed of counting Claude Code transcripts, on the generated corpus (TranscriptCorpus.hpp):
//   FirstCount         a count with an empty ledger: every byte read and counted
//   SecondCount        a count with nothing new: the listing and one attribute read per file
//   OneNewLine         a count after one line was appended to one transcript
//   FastFields         the fast reading of one typical assistant line
// Bytes per second are those of the transcript bytes consumed.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "TranscriptCorpus.hpp"
#include "core/platform/TimeZone.hpp"
#include "core/support/StoredDate.hpp"
#include "core/usage/ClaudeTokenCounter.hpp"

namespace {

using namespace zumbrel;
using bench::Corpus;
using bench::kNow;

// Builds a new counter for each update, with the same zone and the same present, so that the
// ledger is all that carries over from one count to the next.
ClaudeTokenCounter counter() {
    return ClaudeTokenCounter(TimeZone::named("Europe/Berlin"), kNow, 8);
}

// The ledger is emptied inside the timed loop, so releasing the previous iteration's entries is
// part of the measured time. `bytes` adds up over all iterations for the rate, while `stats` and
// `ledger` keep the last iteration for the counters below.
void FirstCount(benchmark::State& state) {
    Corpus& corpus = Corpus::shared();
    TokenLedger ledger;
    ClaudeTokenCounter::Stats stats;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        ledger = {};
        stats = counter().update(ledger, corpus.projects);
        bytes += stats.bytesRead;
        benchmark::DoNotOptimize(ledger);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["files"] = static_cast<double>(stats.filesScanned);
    state.counters["MiB"] = static_cast<double>(stats.bytesRead) / 1048576.0;
    state.counters["messages"] = static_cast<double>(ledger.seen.size());
    state.counters["malformed"] = static_cast<double>(ledger.malformedLines);
}
// Rates follow wall-clock time, so waiting for the disk counts too.
BENCHMARK(FirstCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void SecondCount(benchmark::State& state) {
    Corpus& corpus = Corpus::shared();
    TokenLedger ledger;
    // Fills the ledger before timing starts; without it the first iteration would read the whole
    // corpus.
    counter().update(ledger, corpus.projects);
    ClaudeTokenCounter::Stats stats;
    for (auto _ : state) {
        stats = counter().update(ledger, corpus.projects);
        // Default-made stats mean that no file was read. Anything else would make this a different
        // measurement, so the run is reported as an error.
        if (stats != ClaudeTokenCounter::Stats{}) state.SkipWithError("a count with nothing new read a file");
    }
    state.counters["files"] = static_cast<double>(ledger.cursors.size());
}
BENCHMARK(SecondCount)->Unit(benchmark::kMicrosecond)->UseRealTime();

void OneNewLine(benchmark::State& state) {
    Corpus& corpus = Corpus::shared();
    TokenLedger ledger;
    // Brings the ledger up to date with the corpus, including lines that earlier runs of this
    // benchmark left in the last file.
    counter().update(ledger, corpus.projects);
    std::uint64_t bytes = 0;
    int n = 0;
    for (auto _ : state) {
        // Building and appending the line stay outside the measured time.
        state.PauseTiming();
        const std::string line = R"({"type":"assistant","message":{"id":"msg_01new)" + std::to_string(n++) +
                                 R"(","usage":{"input_tokens":3,"output_tokens":7}},"timestamp":")" + StoredDate::format(kNow) + "\"}\n";
        {
            // The inner scope closes the stream, which flushes the line to the file before the
            // count looks for it.
            std::ofstream out(corpus.lastFile, std::ios::binary | std::ios::app);
            out << line;
        }
        state.ResumeTiming();
        const auto stats = counter().update(ledger, corpus.projects);
        // line.size() includes the final newline, so this checks that exactly the appended bytes
        // were read, from one file.
        if (stats.filesScanned != 1 || stats.bytesRead != line.size()) state.SkipWithError("unexpected read");
        bytes += stats.bytesRead;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(OneNewLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The sample has the same keys in the same order as the lines Conversation::assistant() writes,
// with the usage object after the content. It lacks the final newline, so the rate covers the JSON
// text alone.
void FastFields(benchmark::State& state) {
    const std::string line =
        R"({"parentUuid":"7d2c9c1e-8a4b-4e0f-9a51-1f5e2c3d4b6a","isSidechain":false,"userType":"external","cwd":"/home/ann/src","sessionId":"0b8f4c2e-3d1a-4f5b-8c7d-9e0a1b2c3d4e","version":"1.0.98","gitBranch":"main","type":"assistant","message":{"id":"msg_01XyZabc123DEF456ghi789J","type":"message","role":"assistant","model":"claude-sonnet-4-5-20250929","content":[{"type":"tool_use","id":"toolu_01AbCdEfGhIjKlMnOpQrStUv","name":"Bash","input":{"command":"cmake --build build -j4 && ctest --output-on-failure","description":"Build and run the tests"}}],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":4,"cache_creation_input_tokens":1523,"cache_read_input_tokens":48211,"cache_creation":{"ephemeral_5m_input_tokens":1523,"ephemeral_1h_input_tokens":0},"output_tokens":187,"service_tier":"standard"}},"requestId":"req_011CTxYz123AbC456dEf789g","uuid":"c3d4e5f6-a7b8-4c9d-8e0f-1a2b3c4d5e6f","timestamp":"2026-03-10T10:15:42.123Z"})";
    for (auto _ : state) benchmark::DoNotOptimize(ClaudeTokenCounter::fastFields(line));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(FastFields);

}  // namespace
