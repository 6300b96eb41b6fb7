#include "app/model/ModelName.hpp"

namespace zumbrel {

std::optional<std::string> modelName(const LimitWindow& window) {
    const std::string& label = window.label;
    // The first "(" whose next ")" is not right after it; the name runs up to that ")".
    for (std::size_t open = label.find('('); open != std::string::npos; open = label.find('(', open + 1)) {
        const std::size_t close = label.find(')', open + 1);
        if (close == std::string::npos) return std::nullopt;
        if (close > open + 1) return label.substr(open + 1, close - open - 1);
    }
    return std::nullopt;
}

}  // namespace zumbrel
