#include "core/util/distance.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(JaroSimilarity, MatchesTheReferenceValues) {
  struct Case {
    std::string_view a, b;
    double expected;
  };
  const Case cases[] = {
      {"", "", 1.0},
      {"", "a", 0.0},
      {"a", "", 0.0},
      {"a", "a", 1.0},
      {"a", "b", 0.0},
      {"check", "check", 1.0},
      {"martha", "marhta", 0.9444444444444445},
      {"dixon", "dicksonx", 0.7666666666666666},
      {"jellyfish", "smellyfish", 0.8962962962962964},
      {"chekc", "check", 0.9333333333333332},
      {"abc", "xyz", 0.0},
      // Characters further apart than the match window do not match.
      {"ab", "ba", 0.0},
      {"abcd", "dcba", 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(jaro_similarity(c.a, c.b), c.expected, 1e-12) << c.a << " / " << c.b;
    EXPECT_NEAR(jaro_similarity(c.b, c.a), c.expected, 1e-12) << c.b << " / " << c.a;
  }
}

TEST(JaroSimilarity, CountsUnicodeScalarsNotBytes) {
  // "é" is one scalar of two bytes: one substitution in four scalars, not a byte mismatch.
  EXPECT_NEAR(jaro_similarity("caf\u00e9", "cafe"), jaro_similarity("cafx", "cafe"), 1e-12);
  EXPECT_DOUBLE_EQ(jaro_similarity("\u00e9\u00e9", "\u00e9\u00e9"), 1.0);
}

}  // namespace
}  // namespace tarnwick
