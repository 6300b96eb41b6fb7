/*
 * Exercises JSONDocument on real files, with forked children and an outside lock holder where one
 * process is not enough. An update takes the lock, reads the document or its default, runs the
 * body, encodes the result and calls beforeReplacing before the backup and the document change. A
 * claim writes only where no document exists, and locked writes nothing. Failures of read, update
 * and locked are thrown, while claimIfAbsent returns them together with the stage they came from.
 * The fixture's paths are shared by most tests, which compare file bytes and folder listings.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/platform/Files.hpp"
#include "core/store/FileLock.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/store/StoreError.hpp"
#include "core/support/Json.hpp"
#include "support/InChild.hpp"
#include "support/TempDir.hpp"

// POSIX leaves this declaration to the program. ForeignLock hands it to posix_spawnp so that the
// child gets the same environment.
extern char** environ;

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A small document value: a counter, a text, an optional date and an optional number.
struct Counter {
    int count = 0;
    std::string note;
    std::optional<Time> when;
    // Lets a test store NaN, which has no JSON form, and so make the encoding step fail.
    std::optional<double> ratio;
};

// The two optional members are left out of the object when empty, so a plain counter is stored
// with just count and note.
void to_json(Json& j, const Counter& c) {
    j = Json::object();
    json::put(j, "note", c.note);
    json::put(j, "count", c.count);
    json::putOptional(j, "when", c.when);
    json::putOptional(j, "ratio", c.ratio);
}

// Only count is required. A missing note becomes an empty text and the other two stay empty, which
// is why the tests can store documents as short as {"count": 7}.
void from_json(const Json& j, Counter& c) {
    c.count = json::required<int>(j, "count");
    c.note = json::optionalOr<std::string>(j, "note", "");
    c.when = json::optional<Time>(j, "when");
    c.ratio = json::optional<double>(j, "ratio");
}

// A value whose reader also validates, failing with an error of its own kind.
class ValidationError : public Error {
public:
    using Error::Error;
};

struct Validated {
    int count = 0;
};

void to_json(Json& j, const Validated& v) {
    j = Json::object();
    json::put(j, "count", v.count);
}

// The range check runs after count has decoded, so -1 is a well-formed document that fails with
// this type's own error and not with a decoding error.
void from_json(const Json& j, Validated& v) {
    v.count = json::required<int>(j, "count");
    if (v.count < 0) throw ValidationError("count must not be negative");
}

Counter counter(int count, std::string note = "") {
    Counter c;
    c.count = count;
    c.note = std::move(note);
    return c;
}

using Document = JSONDocument<Counter>;
using Stage = Document::Claim::Stage;

// Stops the build, not a test run, if the document type can no longer be copied or assigned.
static_assert(std::is_copy_constructible_v<Document> && std::is_copy_assignable_v<Document>);

// Gives the StoreError that f throws, or nothing when f returns. Exceptions of other types are not
// caught, so they fail the test instead of looking like success.
template <class F>
std::optional<StoreError> storeErrorOf(F&& f) {
    try {
        f();
    } catch (const StoreError& e) {
        return e;
    }
    return std::nullopt;
}

// The pointer must hold an exception, because rethrowing a null one is undefined. Callers
// therefore check that the claim has a failure first.
std::optional<StoreError> storeErrorIn(const std::exception_ptr& error) {
    return storeErrorOf([&] { std::rethrow_exception(error); });
}

// Lists the direct entries only, with names starting with a dot included, so leftover temporary
// files show up. The set makes the result independent of directory order.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits for a forked child and gives its exit status, or -1 when it did not exit normally.
int exitStatusOf(pid_t pid) {
    // A signal can interrupt waitpid, so the call is repeated on EINTR. A child ended by SIGKILL
    // has no exit status and gives -1, which the test with killed writers expects.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class JSONDocumentTest : public ::testing::Test {
protected:
    fs::path path() const { return dir / "state" / "doc.json"; }
    fs::path backup() const { return dir / "state" / "doc.json.bak"; }
    fs::path lock() const { return dir / "locks" / "doc.lock"; }
    // Each call makes a new object on the same paths, so what two of them share is only what is on
    // disk. The note "default" tells the default value apart from a stored counter with an empty
    // note.
    Document document() const {
        return Document(path(), lock(), [] { return counter(0, "default"); });
    }

    TempDir dir;
};

TEST_F(JSONDocumentTest, ReadOfAMissingDocumentGivesTheDefaultAndCreatesNothing) {
    const Counter value = document().read();
    EXPECT_EQ(value.count, 0);
    EXPECT_EQ(value.note, "default");
    // A plain read must not leave folders behind, neither for the document nor for its lock.
    EXPECT_FALSE(fs::exists(dir / "state"));
    EXPECT_FALSE(fs::exists(dir / "locks"));
}

TEST_F(JSONDocumentTest, ReadFollowsALinkToAFile) {
    writeFile(dir / "real.json", R"({"count": 7})");
    fs::create_directories(dir / "state");
    fs::create_symlink(dir / "real.json", path());
    EXPECT_EQ(document().read().count, 7);
}

TEST_F(JSONDocumentTest, ReadOfSomethingThatIsNotAReadableFileFails) {
    const struct {
        const char* name;
        // Builds the case inside the given folder and returns the path to open, since in one case
        // it lies below a plain file.
        std::function<fs::path(const fs::path&)> setUp;  // gives the document path
        StoreError::Kind kind;
    } cases[] = {
        {"folder", [](const fs::path& d) { fs::create_directories(d / "doc.json"); return d / "doc.json"; },
         StoreError::Kind::io},
        {"dangling link", [](const fs::path& d) { fs::create_symlink(d / "nowhere", d / "doc.json"); return d / "doc.json"; },
         StoreError::Kind::io},
        {"parent is a file", [](const fs::path& d) { writeFile(d / "plain", "x"); return d / "plain" / "doc.json"; },
         StoreError::Kind::io},
        {"empty file", [](const fs::path& d) { writeFile(d / "doc.json", ""); return d / "doc.json"; },
         StoreError::Kind::corrupt},
    };
    for (const auto& c : cases) {
        // A new folder for each case, because several of them put different things at the same
        // name.
        TempDir scratch;
        const auto file = c.setUp(scratch.path());
        const Document doc(file, scratch / "doc.lock", [] { return Counter{}; });
        const auto error = storeErrorOf([&] { doc.read(); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name;
        EXPECT_EQ(error->path(), file.string()) << c.name;
        if (c.kind == StoreError::Kind::io) {
            // The three I/O cases share one message. A dangling link is among them: it counts as
            // an unreadable document, not as a missing one that would give the default.
            EXPECT_EQ(std::string(error->what()), file.string() + ": cannot read file") << c.name;
        } else {
            EXPECT_NE(error->detail().find("The data isn't valid JSON"), std::string::npos) << error->detail();
        }
    }
}

TEST_F(JSONDocumentTest, NamedPipeAtTheDocumentPathFailsAtOnce) {
    // Opening a named pipe for reading waits for a writer that never comes; each call runs in a
    // child that a time-out ends, so waiting fails the test instead of hanging it.
    fs::create_directories(dir / "state");
    ASSERT_EQ(::mkfifo((dir / "state" / "pipe").c_str(), 0600), 0);
    const struct {
        const char* name;
        fs::path file;
    } places[] = {{"named pipe", dir / "state" / "pipe"}, {"link to a named pipe", path()}};
    // The fixture's own document path becomes a link to the pipe, so the second round of the loop
    // reaches the same pipe through a link.
    fs::create_symlink(dir / "state" / "pipe", path());
    for (const auto& place : places) {
        const Document doc(place.file, lock(), [] { return Counter{}; });
        const std::string unreadable = place.file.string() + ": cannot read file";
        const struct {
            const char* operation;
            std::function<std::string()> run;
            std::string expected;
        } operations[] = {
            {"read", [&] { return std::to_string(doc.read().count); }, "threw: " + unreadable},
            {"update", [&] { return std::to_string(doc.update([](Counter& c) { return ++c.count; })); },
             "threw: " + unreadable},
            {"locked", [&] { return std::to_string(doc.locked(1s, [](Counter& c) { return c.count; })); },
             "threw: " + unreadable},
            {"claim",
             [&] {
                 // A claim returns its failure instead of throwing, so this message comes back
                 // without the "threw: " that inChild puts before the others.
                 const auto claim = doc.claimIfAbsent([] { return counter(1); });
                 if (!claim.failure() || claim.failure()->stage != Stage::read) return std::string("no read failure");
                 return std::string(storeErrorIn(claim.failure()->error)->what());
             },
             unreadable},
            // Writing without reading first copies the current version to the backup: refused too.
            {"replace", [&] { doc.replace(counter(2)); return std::string("replaced"); },
             "threw: Couldn't copy " + place.file.string() + ": Invalid argument"},
        };
        for (const auto& operation : operations) {
            EXPECT_EQ(testing::inChild(operation.run, 5), operation.expected) << place.name << ", " << operation.operation;
        }
    }
    // The pipe is still a pipe, and no backup or temporary file was left by the refused calls.
    EXPECT_EQ(fs::symlink_status(dir / "state" / "pipe").type(), fs::file_type::fifo);
    EXPECT_EQ(namesIn(dir / "state"), (std::set<std::string>{"doc.json", "pipe"}));
}

// Refused by the parser's depth check, which stops at the first level past the limit (the parse
// itself would take seconds and most of a gigabyte here).
TEST_F(JSONDocumentTest, DocumentNestedTooDeeplyIsCorruptWithoutBeingParsed) {
    const auto doc = document();
    // The limit is inclusive: 512 nested arrays pass the depth check below, and the ten million
    // opening brackets do not.
    const std::string tooDeep = "The data isn't valid JSON: it nests arrays and objects more than 512 levels deep.";
    writeFile(path(), std::string(10'000'000, '['));
    const auto error = storeErrorOf([&] { doc.read(); });
    ASSERT_TRUE(error);
    // The last argument says whether a backup exists. None does here, so the message names no
    // restore command.
    EXPECT_EQ(*error, StoreError::corrupt(path().string(), tooDeep, false));

    // Within the limit the same kind of document reads (and fails as a counter, not as JSON).
    writeFile(path(), std::string(512, '[') + std::string(512, ']'));
    EXPECT_EQ(storeErrorOf([&] { doc.read(); })->detail(), "Expected to decode Dictionary but found an array instead.");
}

TEST_F(JSONDocumentTest, WriterRemovesTemporaryFilesOfDeadWritersAndNothingElse) {
    const auto doc = document();
    // Creates the state folder and a first version, so the later update also has something to back
    // up.
    doc.update([](Counter& c) { c.count = 1; });
    const fs::path state = dir / "state";
    const std::string id = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    // The shape of a writer's temporary file: a dot, the name of the document or of its backup, an
    // upper-case UUID and ".tmp". Both kinds must be recognized.
    const std::vector<std::string> leftovers = {".doc.json." + id + ".tmp", ".doc.json.bak." + id + ".tmp"};
    // Near misses that have to stay: a changed ending, no leading dot, a UUID that is one
    // character short, has a G, is in lower case or has an extra character before it, and names of
    // other files.
    const std::vector<std::string> others = {
        ".doc.json." + id + ".tmp.old", ".doc.json." + id + ".tm",  "doc.json." + id + ".tmp",
        ".doc.json." + id.substr(1) + ".tmp", ".doc.json.G" + id.substr(1) + ".tmp",
        ".doc.json.0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.tmp", ".doc.json.x" + id + ".tmp",
        ".doc.json." + id + ".moving", ".other.json." + id + ".tmp", ".doc.jso." + id + ".tmp",
        ".doc.json.bak.bak." + id + ".tmp", ".doc.json.v1." + id + ".tmp",
    };
    for (const auto& name : leftovers) writeFile(state / name, "{\"count\": 0");
    for (const auto& name : others) writeFile(state / name, "kept");
    // A link and a folder of the leftover shape are not a writer's: they stay, and so does what
    // the link points at.
    const std::string linked = ".doc.json.11111111-2222-4333-8444-555555555555.tmp";
    const std::string folder = ".doc.json.bak.11111111-2222-4333-8444-555555555555.tmp";
    writeFile(dir / "elsewhere", "mine");
    fs::create_symlink(dir / "elsewhere", state / linked);
    fs::create_directory(state / folder);
    writeFile(state / folder / "inside", "mine");

    // This write does the cleaning. It also makes the first backup, which is why doc.json.bak is
    // in the expected names.
    doc.update([](Counter& c) { c.count = 2; });

    std::set<std::string> expected = {"doc.json", "doc.json.bak", linked, folder};
    expected.insert(others.begin(), others.end());
    EXPECT_EQ(namesIn(state), expected);
    EXPECT_EQ(readFile(dir / "elsewhere"), "mine");
    EXPECT_EQ(readFile(state / folder / "inside"), "mine");
    EXPECT_EQ(doc.read().count, 2);
}

TEST_F(JSONDocumentTest, KilledWritersNeverLeaveAHalfWrittenBackup) {
    // A large document, rewritten in a loop by a child that is killed, again and again: the
    // document and its backup must each hold a whole version every time.
    const auto doc = document();
    const std::string padding(1'000'000, 'p');
    // The note makes each version larger than 1,000,000 bytes, so a write takes long enough for a
    // kill to land in the middle of it.
    doc.update([&](Counter& c) { c.note = padding; });
    // One write's time here sets how long a child may run: up to a few writes.
    const auto timed = std::chrono::steady_clock::now();
    doc.update([](Counter& c) { ++c.count; });
    const auto oneWrite = std::chrono::steady_clock::now() - timed;
    std::mt19937 random(std::random_device{}());
    // Four times the measured write, in microseconds: a write of 5 ms gives pauses from 0 to
    // 20,000. Scaling by the measured time keeps kills landing inside writes on slow and fast
    // disks alike.
    const auto longest = 4 * std::chrono::duration_cast<std::chrono::microseconds>(oneWrite).count();
    std::uniform_int_distribution<long long> pause(0, longest);
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    // Goes on until 1.5 seconds have passed and at least six rounds are done, so a slow machine
    // still gets its six.
    while (secondsSince(start) < 1.5 || rounds < 6) {
        ++rounds;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                // The child never leaves this block normally: it is killed, or it ends with
                // _exit(1) when an update throws. Going on would run the rest of the tests a
                // second time in the child.
                for (;;) doc.update([](Counter& c) { ++c.count; });
            } catch (...) {
                ::_exit(1);
            }
        }
        // Killed at a random moment, or at once when the backup is seen missing or short: where
        // a write leaves it so even briefly, a writer killed then leaves it so for good.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(pause(random));
        while (std::chrono::steady_clock::now() < deadline) {
            // A whole version holds the padding plus the JSON around it, so a backup smaller than
            // the padding is a partial one. Breaking out here kills the writer in that very state.
            const auto status = files::lstatOf(backup());
            if (!status || static_cast<std::size_t>(status->st_size) < padding.size()) break;
        }
        ::kill(pid, SIGKILL);
        // Shows that the child died from the signal. Had an update failed first, the status would
        // be 1.
        EXPECT_EQ(exitStatusOf(pid), -1);

        const Counter now = doc.read();
        ASSERT_EQ(now.note, padding);
        ASSERT_TRUE(fs::exists(backup())) << "round " << rounds << ": no backup";
        const std::string stored = readFile(backup());
        Counter before;
        try {
            before = json::decode<Counter>(json::parse(stored));
        } catch (const std::exception& e) {
            FAIL() << "round " << rounds << ": backup of " << stored.size()
                   << " bytes: " << std::string(e.what()).substr(0, 160);
        }
        // The version the latest write replaced, or the current one when the writer died between
        // the backup and the rename.
        EXPECT_TRUE(before.count == now.count - 1 || before.count == now.count) << before.count << " " << now.count;
        EXPECT_EQ(before.note, padding);
    }
    // What the killed writers left behind goes with the next write.
    doc.update([](Counter&) {});
    // The kills may have left temporary files, and one ordinary update must clear them all.
    EXPECT_EQ(namesIn(dir / "state"), (std::set<std::string>{"doc.json", "doc.json.bak"}));
}

TEST_F(JSONDocumentTest, FirstUpdateMakesNoBackupTheSecondDoes) {
    const auto doc = document();
    const int result = doc.update([](Counter& c) {
        EXPECT_EQ(c.note, "default");
        c.count += 1;
        c.note = "a/b";
        c.when = StoredDate::parse("2024-05-01T12:34:56.789Z");
        return c.count;
    });
    EXPECT_EQ(result, 1);
    // The exact stored form: two spaces of indentation, keys in alphabetical order, a plain slash,
    // milliseconds in the date and a final newline. The empty ratio does not appear.
    const std::string first = "{\n  \"count\": 1,\n  \"note\": \"a/b\",\n  \"when\": \"2024-05-01T12:34:56.789Z\"\n}\n";
    EXPECT_EQ(readFile(path()), first);
    EXPECT_FALSE(fs::exists(backup()));

    doc.update([](Counter& c) { c.count += 1; });
    EXPECT_EQ(doc.read().count, 2);
    EXPECT_EQ(readFile(backup()), first);
    EXPECT_EQ(namesIn(dir / "state"), (std::set<std::string>{"doc.json", "doc.json.bak"}));
    // The lock file only carries the lock, and nothing is ever written into it by the two updates.
    EXPECT_EQ(fs::file_size(lock()), 0u);
}

TEST_F(JSONDocumentTest, UpdateThatChangesNothingStillRewritesAndRefreshesTheBackup) {
    const std::string compact = R"({"count":3,"note":"x"})";
    writeFile(path(), compact);
    const auto doc = document();
    doc.update([](Counter&) {});
    const std::string pretty = "{\n  \"count\": 3,\n  \"note\": \"x\"\n}\n";
    EXPECT_EQ(readFile(path()), pretty);
    // The backup has the compact text that was in the file, so it is a copy of the old bytes and
    // not the old value encoded again.
    EXPECT_EQ(readFile(backup()), compact);
    doc.update([](Counter&) {});
    EXPECT_EQ(readFile(backup()), pretty);
}

TEST_F(JSONDocumentTest, FailedUpdatesLeaveFileBackupAndLockAsTheyWere) {
    int hookCalls = 0;
    auto doc = document();
    // Counts the calls and checks the path it is given. Two updates make two calls, so the hook
    // also runs on the first one, when there is no file to replace yet.
    doc.beforeReplacing = [&](const fs::path& url) {
        ++hookCalls;
        EXPECT_EQ(url, path());
    };
    doc.update([](Counter& c) { c.count = 1; });
    doc.update([](Counter& c) { c.count = 2; });
    ASSERT_EQ(hookCalls, 2);
    const std::string file = readFile(path());
    // At this point the document holds count 1 in the backup and 2 in the file. A failed update
    // that refreshed the backup early would turn that 1 into a 2 and be noticed.
    const std::string bak = readFile(backup());

    auto expectUnchanged = [&](const char* what) {
        EXPECT_EQ(readFile(path()), file) << what;
        EXPECT_EQ(readFile(backup()), bak) << what;
        EXPECT_EQ(namesIn(dir / "state"), (std::set<std::string>{"doc.json", "doc.json.bak"})) << what;
        // With a zero time-out this succeeds only if the failed update has let go of the lock.
        EXPECT_NO_THROW(FileLock::withExclusiveLock(lock(), 0s, [] {})) << what;
    };

    // The body fails.
    EXPECT_THROW(doc.update([](Counter& c) -> int {
        // Changes only the value in memory. The exception that follows must keep the 99 from
        // reaching the file.
        c.count = 99;
        throw std::runtime_error("body");
    }),
                 std::runtime_error);
    expectUnchanged("body");

    // The value has no JSON form: the hook is not reached.
    EXPECT_THROW(doc.update([](Counter& c) { c.ratio = std::nan(""); }), json::EncodeError);
    // Still two calls: the NaN failed in encoding, which comes before the hook.
    EXPECT_EQ(hookCalls, 2);
    expectUnchanged("encoding");

    // The hook fails, or watches the file before it is replaced.
    doc.beforeReplacing = [&](const fs::path&) {
        // Inside the hook the old version must still be in place, and throwing from here has to
        // cancel the write.
        EXPECT_EQ(readFile(path()), file);
        throw std::runtime_error("hook");
    };
    EXPECT_THROW(doc.update([](Counter& c) { c.count = 3; }), std::runtime_error);
    expectUnchanged("hook");
}

TEST_F(JSONDocumentTest, FolderAtTheBackupPathFailsEveryUpdate) {
    const auto doc = document();
    doc.update([](Counter& c) { c.count = 1; });
    const std::string file = readFile(path());
    fs::create_directory(backup());
    // Tried twice, since the first failure must not move the folder away or leave something that
    // lets the second update through.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto error = storeErrorOf([&] { doc.update([](Counter& c) { c.count = 5; }); });
        ASSERT_TRUE(error);
        EXPECT_EQ(std::string(error->what()), backup().string() + ": is a folder; move it to save changes");
    }
    EXPECT_EQ(readFile(path()), file);
    EXPECT_EQ(namesIn(dir / "state"), (std::set<std::string>{"doc.json", "doc.json.bak"}));
}

TEST_F(JSONDocumentTest, UndecodableDocumentNamesTheRestoreCommandOnlyWithABackup) {
    // The space in the folder name shows why the restore command puts both paths in quotes:
    // without them cp would see more than two arguments.
    const auto folder = dir / "my docs";
    const auto file = folder / "doc.json";
    const auto bak = folder / "doc.json.bak";
    const Document doc(file, dir / "doc.lock", [] { return Counter{}; });
    const std::string stored = R"({"count": "three"})";
    writeFile(file, stored);
    const std::string unreadable =
        file.string() + " is unreadable (Expected to decode Int but found a string instead. (at count)).";
    const std::string restore =
        " Restore the previous version with: cp '" + bak.string() + "' '" + file.string() + "'";

    auto error = storeErrorOf([&] { doc.read(); });
    ASSERT_TRUE(error);
    // The expected error says that no backup exists, and the message then ends after the reason.
    // Once the .bak file is there, the same reason is followed by the cp command.
    EXPECT_EQ(*error, StoreError::corrupt(file.string(), "Expected to decode Int but found a string instead. (at count)", false));
    EXPECT_EQ(std::string(error->what()), unreadable);

    writeFile(bak, R"({"count": 2})");
    error = storeErrorOf([&] { doc.read(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()), unreadable + restore);

    // Every update fails the same way and leaves the file alone.
    error = storeErrorOf([&] { doc.update([](Counter& c) { c.count = 0; }); });
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()), unreadable + restore);
    // An update has to read before it can write, so the unreadable text stays for the user to
    // repair and the good backup is not overwritten by it.
    EXPECT_EQ(readFile(file), stored);
    EXPECT_EQ(readFile(bak), R"({"count": 2})");

    // A folder at the backup path counts as a backup too.
    fs::remove(bak);
    fs::create_directory(bak);
    error = storeErrorOf([&] { doc.read(); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->backupExists());
}

TEST_F(JSONDocumentTest, StoredDatesReadWithOrWithoutMillisecondsAndAMalformedOneIsCorrupt) {
    const auto doc = document();
    writeFile(path(), R"({"count": 1, "when": "2024-05-01T12:34:56Z"})");
    // A date stored without a fraction equals the same second with .000.
    EXPECT_EQ(doc.read().when, StoredDate::parse("2024-05-01T12:34:56.000Z"));

    writeFile(path(), R"({"count": 1, "when": "May 1st"})");
    const auto error = storeErrorOf([&] { doc.read(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), StoreError::Kind::corrupt);
    EXPECT_NE(error->detail().find("Invalid date May 1st"), std::string::npos) << error->detail();
}

TEST_F(JSONDocumentTest, ErrorsOfTheValuesOwnReaderPassThroughUnchanged) {
    writeFile(path(), R"({"count": -1})");
    const JSONDocument<Validated> doc(path(), lock(), [] { return Validated{}; });
    // The error keeps its own type and is not turned into a corrupt StoreError, so callers can
    // tell a bad value from a damaged file.
    EXPECT_THROW(doc.read(), ValidationError);
    EXPECT_THROW(doc.update([](Validated&) {}), ValidationError);
}

TEST_F(JSONDocumentTest, LockedReadsUnderTheLockAndWritesNothing) {
    const auto doc = document();
    // With no document the body gets the default, yet the value is not saved afterwards. Only the
    // lock file exists after the call.
    const std::string note = doc.locked(1s, [&](const Counter& c) {
        // The lock is held while the body runs.
        EXPECT_THROW(FileLock::withExclusiveLock(lock(), 0s, [] {}), StoreError);
        return c.note;
    });
    EXPECT_EQ(note, "default");
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_TRUE(fs::exists(lock()));

    // Not re-entrant: an update inside a locked body cannot get the lock.
    FileLock::withExclusiveLock(lock(), 0s, [&] {
        // The test itself holds the lock here, so with a zero time-out the call fails at once
        // instead of waiting for a lock that its own thread would have to release.
        const auto error = storeErrorOf([&] { doc.locked(0s, [](Counter&) {}); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, StoreError::lockTimeout(lock().string()));
    });
}

TEST_F(JSONDocumentTest, ClaimWritesOnlyWhenAbsent) {
    auto doc = document();
    int made = 0;
    auto make = [&] {
        ++made;
        return counter(5, "claimed");
    };

    const auto first = doc.claimIfAbsent(make);
    EXPECT_TRUE(first.isClaimed());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(doc.read().count, 5);
    // Nothing was replaced by the claim, so there was no old version to back up.
    EXPECT_FALSE(fs::exists(backup()));

    // Present: the value function is not called and the file is not rewritten.
    const std::string compact = R"({"count":8})";
    // The compact text serves as a marker: any rewrite would store the indented form, and the
    // comparison below would fail.
    writeFile(path(), compact);
    const auto second = doc.claimIfAbsent(make);
    ASSERT_TRUE(second.presentValue());
    EXPECT_EQ(second.presentValue()->count, 8);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(readFile(path()), compact);
    EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(JSONDocumentTest, ClaimFailuresCarryTheirStage) {
    // Counts across all four blocks. It stays 0 through the two read failures, becomes 1 when
    // saving fails, and is still 1 after the lock failure.
    int made = 0;
    auto make = [&] {
        ++made;
        return counter(5);
    };

    {  // Present but undecodable.
        const auto doc = document();
        writeFile(path(), "not json");
        const auto claim = doc.claimIfAbsent(make);
        ASSERT_TRUE(claim.failure());
        EXPECT_EQ(claim.failure()->stage, Stage::read);
        const auto error = storeErrorIn(claim.failure()->error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), StoreError::Kind::corrupt);
        EXPECT_EQ(made, 0);
    }
    {  // The path cannot even be looked up.
        // A plain file where a folder is needed. This block uses it as the document's parent, and
        // the last block uses it again under the lock's path.
        writeFile(dir / "plain", "x");
        const Document doc(dir / "plain" / "doc.json", lock(), [] { return Counter{}; });
        const auto claim = doc.claimIfAbsent(make);
        ASSERT_TRUE(claim.failure());
        EXPECT_EQ(claim.failure()->stage, Stage::read);
        EXPECT_EQ(storeErrorIn(claim.failure()->error), StoreError::io((dir / "plain" / "doc.json").string(), "cannot read file"));
        EXPECT_EQ(made, 0);
    }
    {  // Saving fails in the hook: nothing is written.
        Document doc(dir / "other" / "doc.json", lock(), [] { return Counter{}; });
        doc.beforeReplacing = [](const fs::path&) { throw std::runtime_error("hook"); };
        const auto claim = doc.claimIfAbsent(make);
        ASSERT_TRUE(claim.failure());
        EXPECT_EQ(claim.failure()->stage, Stage::save);
        EXPECT_THROW(std::rethrow_exception(claim.failure()->error), std::runtime_error);
        // The value is made before the hook runs, so a failure in the save stage can come after
        // the value function has had its effects.
        EXPECT_EQ(made, 1);
        EXPECT_FALSE(fs::exists(dir / "other" / "doc.json"));
    }
    {  // The lock's folder cannot be made.
        const Document doc(dir / "third.json", dir / "plain" / "locks" / "doc.lock", [] { return Counter{}; });
        const auto claim = doc.claimIfAbsent(make);
        ASSERT_TRUE(claim.failure());
        EXPECT_EQ(claim.failure()->stage, Stage::lock);
        EXPECT_THROW(std::rethrow_exception(claim.failure()->error), FileSystemError);
        // Without the lock the claim neither looks at the document nor calls the value function.
        EXPECT_EQ(made, 1);
    }
}

// Holds an exclusive lock on a file in another process (util-linux `flock`) until stopped.
class ForeignLock {
public:
    ForeignLock(const fs::path& lockFile, const char* seconds) {
        fs::create_directories(lockFile.parent_path());
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Its own process group, so stopping it also stops the `sleep` that inherits the lock.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        const std::string file = lockFile.string();
        // flock takes the exclusive lock and runs sleep under it, so the lock is held for the
        // given number of seconds unless the destructor ends it sooner.
        const char* argv[] = {"flock", "-x", file.c_str(), "sleep", seconds, nullptr};
        const int rc = ::posix_spawnp(&pid_, "flock", nullptr, &attr, const_cast<char* const*>(argv), environ);
        posix_spawnattr_destroy(&attr);
        // After a failed spawn the pid is not to be relied on, so it is set back to the value that
        // started() and the destructor test for.
        if (rc != 0) pid_ = -1;
    }
    ~ForeignLock() {
        // Without this return a pid_ of -1 would make the negated target of the kill below process
        // 1. With a real child, the negative number addresses its whole group.
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // Two copies would both kill and wait for the same child, and the second could hit a process
    // that got the number later.
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    // Says only that the process was spawned. Whether it has the lock yet is for
    // waitUntilHeldElsewhere to find out.
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Tries the lock without waiting until the attempt times out, which shows that another holder has
// it. An attempt that succeeds gives the lock back at once and is repeated after 5 ms. After about
// five seconds without a holder the answer is false, and other store errors are passed on.
bool waitUntilHeldElsewhere(const fs::path& lockFile) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 5s) {
        try {
            FileLock::withExclusiveLock(lockFile, 0s, [] {});
        } catch (const StoreError& e) {
            if (e.kind() == StoreError::Kind::lockTimeout) return true;
            throw;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST_F(JSONDocumentTest, LockHeldByAnotherProcessTimesOutUpdateAndClaimAfterTenSeconds) {
    // Twelve seconds outlast the ten that an update or a claim waits, so neither gets the lock
    // before giving up.
    const ForeignLock holder(lock(), "12");
    ASSERT_TRUE(holder.started()) << "cannot start flock";
    ASSERT_TRUE(waitUntilHeldElsewhere(lock()));

    const auto doc = document();
    bool made = false;
    // The claim waits on its own thread while the update waits on this one. Run one after the
    // other they would need twenty seconds, and the lock would be free before the second gave up.
    auto claimRun = std::async(std::launch::async, [&] {
        const auto start = std::chrono::steady_clock::now();
        auto claim = doc.claimIfAbsent([&] {
            made = true;
            return Counter{};
        });
        return std::make_pair(std::move(claim), secondsSince(start));
    });

    const auto start = std::chrono::steady_clock::now();
    const auto error = storeErrorOf([&] { doc.update([](Counter& c) { c.count = 1; }); });
    const double waited = secondsSince(start);
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()), "Timed out waiting for lock " + lock().string() + ".");
    // The bounds leave room around ten seconds: half a second below, and three above for a busy
    // machine.
    EXPECT_GE(waited, 9.5);
    EXPECT_LE(waited, 13.0);

    // Getting the result waits for the other thread to finish, so made can be read afterwards
    // without a data race.
    const auto [claim, claimWaited] = claimRun.get();
    ASSERT_TRUE(claim.failure());
    EXPECT_EQ(claim.failure()->stage, Stage::lock);
    EXPECT_EQ(storeErrorIn(claim.failure()->error), StoreError::lockTimeout(lock().string()));
    EXPECT_GE(claimWaited, 9.5);
    EXPECT_LE(claimWaited, 13.0);
    EXPECT_FALSE(made);
    EXPECT_FALSE(fs::exists(path()));
}

TEST_F(JSONDocumentTest, TwoProcessesIncrementingLoseNoUpdate) {
    const auto doc = document();
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int code = 0;
            try {
                // Each update reads, adds and writes under one lock. If the lock did not cover all
                // three, both children could read 41 and both store 42, and the total would end
                // below 1000.
                for (int n = 0; n < 500; ++n) doc.update([](Counter& c) { ++c.count; });
            } catch (...) {
                code = 1;
            }
            ::_exit(code);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) EXPECT_EQ(exitStatusOf(pid), 0);
    EXPECT_EQ(doc.read().count, 1000);
}

TEST_F(JSONDocumentTest, ConcurrentClaimsFromSeveralProcessesHaveOneWinner) {
    const auto doc = document();
    int gate[2];
    // The pipe is a starting gate. No byte is ever written: a child's read returns once the last
    // write end is closed, and so all claims start close together.
    ASSERT_EQ(::pipe(gate), 0);
    constexpr int processes = 6;
    std::vector<pid_t> children;
    for (int i = 1; i <= processes; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            // Each child first closes its own copy of the write end, because an open copy would
            // keep the gate shut for all of them, itself included.
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            // Exit status: 50 + own number when claimed, the stored number when present.
            int code = 99;
            try {
                // The child's number is the value it offers, so the stored count tells which one
                // won.
                const auto claim = doc.claimIfAbsent([i] { return counter(i); });
                if (claim.isClaimed()) code = 50 + i;
                else if (claim.presentValue()) code = claim.presentValue()->count;
            } catch (...) {
            }
            ::_exit(code);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // lets every child go at once

    std::vector<int> codes;
    for (const pid_t pid : children) codes.push_back(exitStatusOf(pid));
    int winners = 0;
    int winner = 0;
    for (const int code : codes) {
        // With six children the winner's status lies from 51 to 56. If child 3 wins, it exits with
        // 53 and the children that find its document exit with 3.
        if (code > 50 && code <= 50 + processes) {
            ++winners;
            winner = code - 50;
        }
    }
    ASSERT_EQ(winners, 1);
    for (const int code : codes) {
        if (code <= 50) {
            EXPECT_EQ(code, winner);
        }
    }
    // The file must agree with the exit statuses: the stored count is the number of the one child
    // that reported a claim.
    EXPECT_EQ(doc.read().count, winner);
}

}  // namespace
}  // namespace zumbrel
