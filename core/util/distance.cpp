/*
 * Computes the unrestricted Damerau-Levenshtein distance over Unicode scalars, using a padded
 * table whose extra first row and column hold a sentinel.
 */
#include "core/util/distance.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/util/text.hpp"

namespace tarnwick {

// The Lowrance-Wagner algorithm: a full (n+2)x(m+2) table plus the last row where each
// character was seen, which is what makes transpositions across edits possible.
std::size_t damerau_levenshtein(std::string_view a_text, std::string_view b_text) {
  std::vector<char32_t> a = to_scalars(a_text), b = to_scalars(b_text);
  const std::size_t n = a.size(), m = b.size();
  // With one side empty, the distance is the other side's length in scalars.
  if (n == 0) return m;
  if (m == 0) return n;
  // n + m exceeds any real distance, so sentinel cells never win a minimum.
  const std::size_t inf = n + m;
  const std::size_t width = m + 2;
  std::vector<std::size_t> d((n + 2) * width);
  auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * width + j]; };
  at(0, 0) = inf;
  for (std::size_t i = 0; i <= n; ++i) {
    at(i + 1, 0) = inf;
    // Row and column 1 hold the cost of i deletions or j insertions from empty.
    at(i + 1, 1) = i;
  }
  for (std::size_t j = 0; j <= m; ++j) {
    at(0, j + 1) = inf;
    at(1, j + 1) = j;
  }
  std::unordered_map<char32_t, std::size_t> last_row;
  for (std::size_t i = 1; i <= n; ++i) {
    std::size_t last_match_col = 0;
    for (std::size_t j = 1; j <= m; ++j) {
      auto it = last_row.find(b[j - 1]);
      const std::size_t i1 = it == last_row.end() ? 0 : it->second;
      const std::size_t j1 = last_match_col;
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      if (cost == 0) last_match_col = j;
      // The fourth term transposes from the last row i1 holding b[j-1] and the last column j1 in
      // this row matching a[i-1], paying for the characters skipped between. For "ab" against "ba"
      // it gives 1.
      at(i + 1, j + 1) = std::min({at(i, j) + cost, at(i + 1, j) + 1, at(i, j + 1) + 1,
                                   at(i1, j1) + (i - i1 - 1) + 1 + (j - j1 - 1)});
    }
    // Recorded after the row, so lookups inside a row see only earlier rows.
    last_row[a[i - 1]] = i;
  }
  return at(n + 1, m + 1);
}

}  // namespace tarnwick
