#pragma once
// UTF-8 and Unicode text helpers shared by every module.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Returns true when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// Decodes the scalar value starting at `pos` and advances `pos` past it.
// Ill-formed bytes decode as U+FFFD, one byte at a time.
char32_t next_scalar(std::string_view text, std::size_t& pos);

// Returns the Unicode scalar values of a text.
std::vector<char32_t> to_scalars(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t scalar);

// Counts the Unicode scalar values of a text.
std::size_t scalar_count(std::string_view text);

// Replaces ill-formed bytes by U+FFFD, as a lossy conversion does.
std::string utf8_lossy(std::string_view bytes);

// Lower-cases ASCII letters A-Z only; every other byte is kept.
std::string ascii_lower(std::string_view text);

// Lower-cases with full Unicode case mapping (root locale), as str::to_lowercase would.
std::string unicode_lower(std::string_view text);

// Returns true for characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t scalar);

// Removes leading and trailing Unicode White_Space.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_start_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);

// Returns the text before the first `c`, or all of it when it holds none.
std::string_view before_first(std::string_view text, char c);
// Returns the text before the first of the bytes in `stops`, or all of it when it holds none.
std::string_view before_first_of(std::string_view text, std::string_view stops);
// Returns true when the text ends with `lower_suffix` once its ASCII letters are lower-cased.
bool ends_with_ascii_lower(std::string_view text, std::string_view lower_suffix);
// Appends text[pos, next) to `out`, where `next` is the offset of the next byte out of
// `stops` (or the end), and returns `next`.
std::size_t copy_until_any(std::string& out, std::string_view text, std::size_t pos,
                           std::string_view stops);

// Calls `on_line` for each line of the text: lines end at "\n", a "\r" before it is dropped,
// and a final line feed gives no extra empty line.
template <class F>
void for_each_line(std::string_view text, F&& on_line) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == text.npos ? text.npos : end - pos);
    if (end != text.npos && line.ends_with('\r')) line.remove_suffix(1);
    on_line(line);
    if (end == text.npos) break;
    pos = end + 1;
  }
}

// Appends one line feed for each line feed of `text`, so dropped text keeps its line count.
void append_line_feeds(std::string& out, std::string_view text);
// Returns true when the bytes hold anything outside ASCII.
bool has_non_ascii(std::string_view text);

// Finds first occurrences of a needle at or after offsets that never decrease, so that a run of
// such queries reads each stretch of the text once.
class ForwardFind {
 public:
  ForwardFind(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
  // Returns the offset of the first occurrence at or after `from`, or npos.
  std::size_t next(std::size_t from);

 private:
  std::string_view text_;
  std::string_view needle_;
  std::size_t last_ = 0;
  bool searched_ = false;
};

// Pads with blanks on the right until the text is `width` scalar values wide.
std::string pad_right(std::string_view text, std::size_t width);
// Pads with blanks on the left until the text is `width` scalar values wide.
std::string pad_left(std::string_view text, std::size_t width);

}  // namespace tarnwick
