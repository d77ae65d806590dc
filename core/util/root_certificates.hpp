#pragma once
// The root certificates the program trusts, compiled in when it is built.

#include <span>
#include <string_view>

namespace tarnwick {

// Returns one PEM block per root certificate of the bundle the build embedded.
std::span<const std::string_view> embedded_root_certificates();

}  // namespace tarnwick
