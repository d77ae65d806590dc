#pragma once
// Random texts built from the bytes that the extractors react to, for robustness checks.

#include <string>
#include <vector>

namespace tarnwick::testing {

// Returns a fixed set of random texts over quotes, brackets, comment markers, keywords, line
// breaks, non-ASCII and ill-formed bytes, so every extractor meets unbalanced syntax.
const std::vector<std::string>& hostile_texts();

}  // namespace tarnwick::testing
