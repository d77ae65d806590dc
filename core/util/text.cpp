/*
 * Decodes and validates UTF-8 by the Unicode well-formedness rules, and builds counting, lossy
 * conversion, case mapping, white-space trimming and small search helpers on top. next_scalar is
 * the decoder most helpers share. It yields U+FFFD and advances one byte for each ill-formed byte,
 * so every loop over it makes progress. skip_ascii lets validation and has_non_ascii pass over
 * ASCII eight bytes at a time.
 */
#include "core/util/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tarnwick {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Returns the offset of the first byte at or after `pos` that is not ASCII, or the size.
// Source files are mostly ASCII, so eight bytes are tested at a time.
std::size_t skip_ascii(std::string_view s, std::size_t pos) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  // memcpy reads eight possibly unaligned bytes, and any byte of 0x80 or above sets a high bit;
  // the byte loop then finds which one.
  for (std::uint64_t word; pos + 8 <= s.size(); pos += 8) {
    std::memcpy(&word, s.data() + pos, 8);
    if ((word & kHighBits) != 0) break;
  }
  while (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) ++pos;
  return pos;
}

// Returns the length of the well-formed sequence at `pos`, or 0 when ill-formed.
std::size_t sequence_length(std::string_view s, std::size_t pos, char32_t& out) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 could start only overlong two-byte forms, so they fall to the ill-formed branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    // A lead of 0xE0 needs a second byte of 0xA0 or more to rule out overlongs, and 0xED allows at
    // most 0x9F to rule out surrogates U+D800..U+DFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    // A lead of 0xF0 needs 0x90 or more against overlongs, and 0xF4 allows at most 0x8F to stay at
    // or below U+10FFFF; leads from 0xF5 up are rejected.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (pos + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    unsigned char b = byte(pos + i);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    // Example: "é" is C3 A9, which gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  out = cp;
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while ((pos = skip_ascii(bytes, pos)) < bytes.size()) {
    char32_t cp;
    std::size_t len = sequence_length(bytes, pos, cp);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

char32_t next_scalar(std::string_view text, std::size_t& pos) {
  char32_t cp;
  std::size_t len = sequence_length(text, pos, cp);
  if (len == 0) {
    // Example: a cut-off "\xE2\x82" at the end decodes as two U+FFFD, one per byte, since 0x82
    // alone is no lead.
    ++pos;
    return kReplacement;
  }
  pos += len;
  return cp;
}

std::vector<char32_t> to_scalars(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(next_scalar(text, pos));
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  // The lead byte carries the top bits of the scalar, and each following byte carries six more
  // bits under the 0x80 marker.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0, pos = 0;
  while (pos < text.size()) {
    next_scalar(text, pos);
    ++n;
  }
  return n;
}

std::string utf8_lossy(std::string_view bytes) {
  // Valid text is copied whole; otherwise each ill-formed byte becomes the three-byte U+FFFD, so
  // the output may be longer than the input.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, next_scalar(bytes, pos));
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string unicode_lower(std::string_view text) {
  if (!has_non_ascii(text)) return ascii_lower(text);
  // Full case mapping may change the length; U+0130, for example, lowers to "i" followed by U+0307
  // in the root locale.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_unicode_white_space(char32_t scalar) {
  if (scalar < 0x80) {
    // The ASCII members are space, tab, line feed, vertical tab, form feed and carriage return.
    return scalar == ' ' || (scalar >= 0x09 && scalar <= 0x0D);
  }
  return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

std::string_view trim_start_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    // The decoder advances a copy of the offset, so the trim stops before the first scalar that is
    // not white space, and ill-formed bytes also stop it as U+FFFD.
    if (!is_unicode_white_space(next_scalar(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end_white_space(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last scalar.
    std::size_t start = end - 1;
    // Steps back over at most three continuation bytes, the most a scalar can have after its lead.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    // Example: for 'a' C2 A0, the walk from end 3 reaches the C2 at 1, decodes U+00A0 ending at 3,
    // and trims to "a".
    std::size_t probe = start;
    char32_t cp = next_scalar(text, probe);
    if (probe != end) {
      // Not a whole scalar ending here: an ill-formed byte, never white space.
      break;
    }
    if (!is_unicode_white_space(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_end_white_space(trim_start_white_space(text));
}

std::string_view before_first(std::string_view text, char c) {
  return text.substr(0, text.find(c));
}

std::string_view before_first_of(std::string_view text, std::string_view stops) {
  return text.substr(0, text.find_first_of(stops));
}

bool ends_with_ascii_lower(std::string_view text, std::string_view lower_suffix) {
  if (text.size() < lower_suffix.size()) return false;
  std::string_view tail = text.substr(text.size() - lower_suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_suffix[i]) return false;
  }
  return true;
}

std::size_t copy_until_any(std::string& out, std::string_view text, std::size_t pos,
                           std::string_view stops) {
  // A byte table: find_first_of calls memchr over `stops` once per byte of the text.
  std::array<bool, 256> stop{};
  for (char c : stops) stop[static_cast<unsigned char>(c)] = true;
  std::size_t next = std::min(pos, text.size());
  while (next < text.size() && !stop[static_cast<unsigned char>(text[next])]) ++next;
  out.append(text.substr(pos, next - pos));
  return next;
}

void append_line_feeds(std::string& out, std::string_view text) {
  // Only "\n" is counted, so text with "\r\n" endings keeps its line count too.
  out.append(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), '\n');
}

bool has_non_ascii(std::string_view text) {
  return skip_ascii(text, 0) < text.size();
}

std::size_t ForwardFind::next(std::size_t from) {
  // Offsets never decrease, so a cached occurrence at or after `from` is still the first one, and
  // npos from an earlier offset means none lies later.
  if (searched_ && (last_ == std::string_view::npos || last_ >= from)) return last_;
  last_ = text_.find(needle_, from);
  searched_ = true;
  return last_;
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  // Width counts scalar values, not display columns, and a text already that wide comes back
  // unchanged.
  for (std::size_t n = scalar_count(text); n < width; ++n) out += ' ';
  return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
  std::string out;
  for (std::size_t n = scalar_count(text); n < width; ++n) out += ' ';
  out += text;
  return out;
}

}  // namespace tarnwick
