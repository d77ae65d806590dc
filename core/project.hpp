#pragma once

#include <string_view>

namespace tarnwick {

// The public repository: SARIF driver and rule help links, the markdown footer, user agents.
inline constexpr std::string_view project_home_url = "https://github.com/tarnwick/tarnwick";

}  // namespace tarnwick
