#pragma once
// Bracket matching over TOML-like text, where brackets inside "..." and '...' do not count.
//
// Matching each opening bracket on its own costs the length of its span, which turns
// quadratic on text such as thousands of "dependencies = [" lines that never close.
// match_brackets serves every start in one left-to-right pass instead. Starts that see the
// same quoting state share a track with one depth counter; each start waits for the depth one
// below the depth at which it joined. Tracks whose quoting states meet are merged, since the
// same bytes then move them alike, so at most five tracks (outside, or inside either quote
// with or without a pending backslash) are alive at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick {

// Says what one byte is to the quoting: code, or the opening, inside or end of a string.
enum class QuoteEvent : std::uint8_t { Code, Opens, Inside, Closes };

// Follows the quoting of TOML-like text byte by byte: a double quote or an apostrophe opens a
// string that the same character closes, and inside one a backslash passes over the next byte.
class QuoteState {
 public:
  // Feeds one byte and says what it is: code, or the opening, inside or end of a string.
  QuoteEvent step(char c) {
    if (quote_ == 0) {
      if (c != '"' && c != '\'') return QuoteEvent::Code;
      quote_ = c;
      return QuoteEvent::Opens;
    }
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == quote_) {
      quote_ = 0;
      return QuoteEvent::Closes;
    }
    return QuoteEvent::Inside;
  }
  // Returns true between an opening quote and its closing one.
  bool in_string() const { return quote_ != 0; }
  friend bool operator==(const QuoteState&, const QuoteState&) = default;

 private:
  char quote_ = 0;
  bool escaped_ = false;
};

// Records a quoted string met inside the spans: its content [begin, end) and the span whose closing
// decides it. It lies inside a closed span exactly when that span closes.
struct SpanString {
  std::size_t begin;
  std::size_t end;
  std::size_t span;
};

// Holds the closing bracket of each start and the strings met inside the spans.
struct BracketSpans {
  std::vector<std::optional<std::size_t>> close;  // per start: offset of its closing bracket
  std::vector<SpanString> strings;
};

// Finds for each start (offsets that never decrease, each just after an opening bracket) the
// bracket that brings its depth back to zero, counting `open` and `close` outside strings.
BracketSpans match_brackets(std::string_view text, std::span<const std::size_t> starts, char open,
                            char close);

}  // namespace tarnwick
