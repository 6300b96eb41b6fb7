#include "core/profiles/SharedSetupError.hpp"

#include <utility>

#include "core/support/TerminalText.hpp"

namespace zumbrel {

SharedSetupError::SharedSetupError(ProfileID id, std::string item, std::string detail)
    : Error("Couldn't link " + TerminalText::clean(id.rawValue) + "'s " + TerminalText::clean(item) +
            " to your setup: " + TerminalText::clean(detail)),
      id_(std::move(id)),
      item_(std::move(item)),
      detail_(std::move(detail)) {}

SharedSetupError SharedSetupError::unexpected(ProfileID id, std::string item, std::string detail) {
    return SharedSetupError(std::move(id), std::move(item), std::move(detail));
}

}  // namespace zumbrel
