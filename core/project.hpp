#pragma once
// Facts about the program itself that several outputs quote.

#include <string_view>

namespace tarnwick {

// The project's public repository: SARIF driver and rule links, report footers, user agents.
inline constexpr std::string_view project_home_url = "https://github.com/tarnwick/tarnwick";

// The program name and version as sent in the user agent of every registry request.
inline constexpr std::string_view program_user_agent = "tarnwick/1.0.1";

}  // namespace tarnwick
