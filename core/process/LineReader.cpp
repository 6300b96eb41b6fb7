/*
 * Collects chunks in a buffer, cuts off each finished line and keeps the partial tail for the next
 * call, until `finish` hands it out.
 */
#include "core/process/LineReader.hpp"

#include "core/platform/Unicode.hpp"

namespace zumbrel {

std::vector<std::string> LineReader::append(std::string_view data) {
    buffer_.append(data);
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t searchFrom = scanned_;
    for (;;) {
        const std::size_t feed = buffer_.find('\n', searchFrom);
        if (feed == std::string::npos) break;
        std::size_t end = feed;
        if (end > start && buffer_[end - 1] == '\r') --end;
        // Decoding waits for the whole line, so a character split between two chunks is joined
        // first.
        lines.push_back(unicode::sanitize(std::string_view(buffer_).substr(start, end - start)));
        start = feed + 1;
        searchFrom = start;
    }
    // Removed once per call, so a read holding many lines costs one move of the rest.
    buffer_.erase(0, start);
    // No line feed is left now, so the next call searches only the new bytes.
    scanned_ = buffer_.size();
    return lines;
}

std::optional<std::string> LineReader::finish() {
    scanned_ = 0;
    if (buffer_.empty()) return std::nullopt;
    std::string rest = unicode::sanitize(buffer_);
    buffer_.clear();
    return rest;
}

}  // namespace zumbrel
