#pragma once
// Public code-hosting services whose Go module paths read host/owner/repository.

#include <string_view>

namespace tarnwick {

// Lists the hosts shared by the Go import extractor and the Go proxy's repository rule.
inline constexpr std::string_view code_hosts[] = {"github.com", "gitlab.com", "bitbucket.org"};

}  // namespace tarnwick
