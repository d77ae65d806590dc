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

// Pads with blanks on the right until the text is `width` scalar values wide.
std::string pad_right(std::string_view text, std::size_t width);
// Pads with blanks on the left until the text is `width` scalar values wide.
std::string pad_left(std::string_view text, std::size_t width);

}  // namespace tarnwick
