#pragma once

#include <cstddef>
#include <string>

namespace zumbrel::random {

// Fills the buffer from the kernel's random source.
void fill(void* buffer, std::size_t size);

// A new random (version 4) UUID in its standard upper-case text form.
std::string uuid();

}  // namespace zumbrel::random
