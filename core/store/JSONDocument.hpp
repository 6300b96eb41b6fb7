#pragma once

#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/platform/Files.hpp"
#include "core/store/AtomicFile.hpp"
#include "core/store/FileLock.hpp"
#include "core/store/StoreError.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// One JSON file kept on disk, read whole and replaced whole.
//
// Reads take no lock: every write renames a complete file into place, so a reader sees the old or
// the new version whole. Changes are read-modify-writes under the document's lock file, shared
// with every other process that uses the home folder. A plain value: it holds no open file and
// caches nothing, so copies may be used from any thread.
//
// `Value` has `to_json`/`from_json` (or a json::Codec) and is written pretty-printed with sorted
// keys; points in time are stored dates.
template <class Value>
struct JSONDocument {
    // The outcome of `claimIfAbsent`.
    class Claim {
    public:
        enum class Stage { lock, read, save };

        // The file already existed; the value read from it.
        struct Present {
            Value value;
        };
        // The claim stopped at `stage` with `error`.
        struct Failed {
            Stage stage;
            std::exception_ptr error;
        };
        // The file did not exist and this call wrote it.
        struct Claimed {};

        using Outcome = std::variant<Present, Failed, Claimed>;

        static Claim present(Value value) { return Claim(Present{std::move(value)}); }
        static Claim failed(Stage stage, std::exception_ptr error) {
            return Claim(Failed{stage, std::move(error)});
        }
        static Claim claimed() { return Claim(Claimed{}); }

        const Outcome& outcome() const noexcept { return outcome_; }
        bool isClaimed() const noexcept { return std::holds_alternative<Claimed>(outcome_); }
        // The value read, when the document was present.
        const Value* presentValue() const noexcept {
            const auto* p = std::get_if<Present>(&outcome_);
            return p ? &p->value : nullptr;
        }
        // The stage and error, when the claim failed.
        const Failed* failure() const noexcept { return std::get_if<Failed>(&outcome_); }

    private:
        explicit Claim(Outcome outcome) : outcome_(std::move(outcome)) {}
        Outcome outcome_;
    };

    // The document file.
    std::filesystem::path url;
    // The lock file that guards changes to the document.
    std::filesystem::path lockURL;
    // The value of a document whose file does not exist; may be called from any thread.
    std::function<Value()> makeDefault;
    // Called with `url` after the new contents are encoded and before they replace the file; may
    // fail, which stops the write. May be empty.
    std::function<void(const std::filesystem::path&)> beforeReplacing;
    // How the parsed file becomes a value, for a value whose reading needs more than the JSON
    // (the configuration needs the real user's home folder). When empty, the value's own JSON
    // reading. Its failures are treated as those of the value's own reading.
    std::function<Value(const Json&)> decodeValue;

    JSONDocument(std::filesystem::path url, std::filesystem::path lockURL, std::function<Value()> makeDefault,
                 std::function<void(const std::filesystem::path&)> beforeReplacing = {})
        : url(std::move(url)),
          lockURL(std::move(lockURL)),
          makeDefault(std::move(makeDefault)),
          beforeReplacing(std::move(beforeReplacing)) {}

    // The current value, without a lock; the default when the file does not exist (nothing is
    // created). Fails with StoreError `io` "cannot read file" when something is at the path that
    // cannot be read, and `corrupt` when its contents cannot be decoded.
    Value read() const {
        int error = 0;
        auto bytes = files::readAll(url, &error);
        if (!bytes) {
            int lookup = 0;
            if (!files::lstatOf(url, &lookup) && lookup == ENOENT) return makeDefault();
            throw StoreError::io(url.string(), "cannot read file");
        }
        return decode(*bytes);
    }

    // Reads the value under the lock, lets `body` change it through a `Value&` and writes it back
    // (always, also when nothing changed); gives the body's result. Any failure leaves the file as
    // it was and is passed on unchanged.
    template <class Body>
    auto update(Body&& body) const {
        using Result = std::remove_cvref_t<std::invoke_result_t<Body&, Value&>>;
        return FileLock::withExclusiveLock(lockURL, FileLock::defaultTimeout, [&]() -> Result {
            Value value = read();
            if constexpr (std::is_void_v<Result>) {
                body(value);
                save(value);
            } else {
                Result result = body(value);
                save(value);
                return result;
            }
        });
    }

    // Writes `value` whole under the lock without reading what is there: for a document that is one
    // answer, replaced as a whole, so a file that can't be decoded is replaced rather than kept.
    void replace(const Value& value) const {
        FileLock::withExclusiveLock(lockURL, FileLock::defaultTimeout, [&] { save(value); });
    }

    // Reads the value under the lock, waiting at most `timeout` for it, and gives the body's
    // result; nothing is written.
    template <class Body>
    auto locked(Duration timeout, Body&& body) const {
        using Result = std::remove_cvref_t<std::invoke_result_t<Body&, Value&>>;
        return FileLock::withExclusiveLock(lockURL, timeout, [&]() -> Result {
            Value value = read();
            return body(value);
        });
    }

    // Writes the value that `make` gives when the file does not exist yet; `make` is called only
    // then. Never fails: a failure is an outcome with its stage. Of several processes claiming
    // the same absent document at once exactly one gets `claimed`; the others read its value.
    template <class Make>
    Claim claimIfAbsent(Make&& make) const {
        using Stage = typename Claim::Stage;
        try {
            // Failures inside the lock become outcomes here, so whatever escapes the lock call
            // is the lock's own failure.
            return FileLock::withExclusiveLock(lockURL, FileLock::defaultTimeout, [&]() -> Claim {
                int lookup = 0;
                if (files::lstatOf(url, &lookup)) {
                    try {
                        return Claim::present(read());
                    } catch (...) {
                        return Claim::failed(Stage::read, std::current_exception());
                    }
                }
                if (lookup != ENOENT)
                    return Claim::failed(Stage::read,
                                         std::make_exception_ptr(StoreError::io(url.string(), "cannot read file")));
                try {
                    save(Value(make()));
                    return Claim::claimed();
                } catch (...) {
                    return Claim::failed(Stage::save, std::current_exception());
                }
            });
        } catch (...) {
            return Claim::failed(Stage::lock, std::current_exception());
        }
    }

    // The stored form of a value: pretty-printed, keys sorted, "/" unescaped, dates as stored
    // dates. Fails with json::EncodeError for a number that is not finite.
    static std::string encode(const Value& value) { return json::dump(json::encode(value)); }

private:
    Value decode(std::string_view bytes) const {
        try {
            const Json parsed = json::parse(bytes);
            return decodeValue ? decodeValue(parsed) : json::decode<Value>(parsed);
        } catch (const json::DecodeError& e) {
            throw corrupt(e.what());
        } catch (const nlohmann::json::exception& e) {
            throw corrupt(e.what());
        }
        // Any other error (the configuration's own validation) goes to the caller unchanged.
    }

    StoreError corrupt(std::string detail) const {
        const bool backupExists = files::statOf(AtomicFile::backupPath(url)).has_value();
        return StoreError::corrupt(url.string(), std::move(detail), backupExists);
    }

public:
    // Writes `value` whole, for a caller that holds the document's lock already (as `update` does).
    void saveHoldingLock(const Value& value) const { save(value); }

private:
    void save(const Value& value) const {
        const std::string bytes = encode(value);
        if (beforeReplacing) beforeReplacing(url);
        // Every write of the document runs under its lock, which is held now: a temporary file
        // of it that is still there belongs to a writer that died.
        AtomicFile::removeLeftovers(url);
        AtomicFile::write(bytes, url);
    }
};

}  // namespace zumbrel
