/*
 * Lets callers build the error only through failed(), which sets the kind and hands the text to
 * the base class.
 */
#include "core/uninstall/SystemCleanupError.hpp"

#include <utility>

namespace zumbrel {

SystemCleanupError::SystemCleanupError(Kind kind, std::string text) : Error(std::move(text)), kind_(kind) {}

SystemCleanupError SystemCleanupError::failed(std::string text) {
    return SystemCleanupError(Kind::failed, std::move(text));
}

}  // namespace zumbrel
