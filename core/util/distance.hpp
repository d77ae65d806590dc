#pragma once
// String distances: edit distance for lookalike names.

#include <cstddef>
#include <string_view>

namespace tarnwick {

// Returns the unrestricted Damerau-Levenshtein distance over Unicode scalar values
// (insertions, deletions, substitutions, adjacent transpositions; transposed pairs may be
// edited further).
std::size_t damerau_levenshtein(std::string_view a, std::string_view b);

}  // namespace tarnwick
