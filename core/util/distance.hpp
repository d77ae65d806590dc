#pragma once
// String distances: edit distance for lookalike names, Jaro similarity for "did you mean".

#include <cstddef>
#include <string_view>

namespace tarnwick {

// Returns the unrestricted Damerau-Levenshtein distance over Unicode scalar values
// (insertions, deletions, substitutions, adjacent transpositions; transposed pairs may be
// edited further).
std::size_t damerau_levenshtein(std::string_view a, std::string_view b);

// Returns the Jaro similarity over Unicode scalar values, from 0 (nothing in common) to 1
// (equal). Two empty texts are equal; an empty and a non-empty text share nothing.
double jaro_similarity(std::string_view a, std::string_view b);

}  // namespace tarnwick
