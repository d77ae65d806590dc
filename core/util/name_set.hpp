#pragma once
// The result type every extractor shares: names sorted by their bytes, each once.

#include <set>
#include <string>

namespace tarnwick {

// Holds extracted package names; std::string orders by unsigned bytes, as the reports need.
using NameSet = std::set<std::string>;

}  // namespace tarnwick
