#pragma once

#include <string_view>

namespace tarnwick {

// Points to the public repository: SARIF driver and rule help links, the markdown footer,
// the crates.io user agent.
inline constexpr std::string_view project_home_url = "https://github.com/tarnwick/tarnwick";

}  // namespace tarnwick
