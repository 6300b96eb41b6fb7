#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zumbrel {

// Splits a byte stream into lines. A line ends at a line feed; one carriage return right before the
// line feed is dropped. Lines are decoded as UTF-8 with U+FFFD for ill-formed sequences. There is no
// limit on the length of a line.
class LineReader {
public:
    // The complete lines that these bytes finish, in order (possibly none).
    std::vector<std::string> append(std::string_view data);
    // The remaining partial line as it is (a final carriage return included), or none when nothing
    // remains; empties the buffer either way.
    std::optional<std::string> finish();

private:
    std::string buffer_;      // bytes not yet returned as lines
    std::size_t scanned_ = 0;  // how much of buffer_ is known to hold no line feed
};

}  // namespace zumbrel
