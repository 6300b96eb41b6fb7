/*
 * Defines the port's virtual destructor out of line, anchoring its vtable here.
 */
#include "app/model/WatchPort.hpp"

namespace zumbrel {

WatchPort::~WatchPort() = default;

}  // namespace zumbrel
