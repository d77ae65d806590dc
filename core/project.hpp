#pragma once
// Facts about the program itself that several outputs quote.

#include <string_view>

namespace tarnwick {

// Points to the public repository: SARIF driver and rule help links, the markdown footer,
// the crates.io user agent.
inline constexpr std::string_view project_home_url = "https://github.com/tarnwick/tarnwick";

// The program version, as `--version` and the SARIF driver report it.
inline constexpr std::string_view program_version = "1.0.1";

// The program name and version as sent in the user agent of every registry request.
inline constexpr std::string_view program_user_agent = "tarnwick/1.0.1";

}  // namespace tarnwick
