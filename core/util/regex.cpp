/*
 * Compiles patterns on RE2 after widening "\s" and "\S" to Unicode White_Space. It searches either
 * the text itself or, for Unicode word boundaries on non-ASCII text, a same-length masked copy,
 * and it slices every capture from the original. find, match_at and for_each_match all go through
 * search, and ForwardSearch caches one match for offsets that never decrease.
 * for_each_match_in_regions groups regions that share an end into chains. It searches the longest
 * region of each chain once and follows each later region only until its matches coincide with
 * known ones.
 */
#include "core/util/regex.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>

#include "core/util/text.hpp"

namespace tarnwick {

namespace {

constexpr char kWordMask = 'Z';

// RE2's \x{...} escape takes any code point literally, including ones that are special inside a
// class.
void append_code_point(std::string& out, UChar32 cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(cp));
  out += buf;
}

// Returns the White_Space class without its brackets, as RE2 class items.
const std::string& white_space_items() {
  // Built once on first use, with each range written as start-end or as a single point; the range
  // U+0009..U+000D, for example, gives "\x{9}-\x{D}".
  static const std::string items = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set;
    set.applyIntPropertyValue(UCHAR_WHITE_SPACE, 1, status);
    if (U_FAILURE(status)) throw std::logic_error("ICU lacks the White_Space property");
    std::string out;
    for (int32_t i = 0; i < set.getRangeCount(); ++i) {
      append_code_point(out, set.getRangeStart(i));
      if (set.getRangeEnd(i) != set.getRangeStart(i)) {
        out += '-';
        append_code_point(out, set.getRangeEnd(i));
      }
    }
    return out;
  }();
  return items;
}

// Returns the characters that a Unicode "\w" matches (UTS #18 word characters).
const icu::UnicodeSet& unicode_word_characters() {
  static const icu::UnicodeSet set = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet s(icu::UnicodeString(u"[[:Alphabetic:][:M:][:Nd:][:Pc:][:Join_Control:]]"),
                      status);
    if (U_FAILURE(status)) throw std::logic_error("ICU rejects the word-character set");
    s.freeze();
    return s;
  }();
  return set;
}

std::size_t resume_after(std::size_t begin, std::size_t end) {
  // An empty match would be found again at the same offset, so the search resumes one byte later:
  // an empty match at 3 resumes at 4.
  return end == begin ? end + 1 : end;
}

}  // namespace

std::size_t RegexMatch::begin_in(std::string_view text) const {
  return static_cast<std::size_t>(groups_[0]->data() - text.data());
}

std::size_t RegexMatch::end_in(std::string_view text) const {
  return begin_in(text) + groups_[0]->size();
}

std::string widen_white_space(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  std::size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    // Escapes are copied as two bytes, so an escaped bracket never opens or closes a class.
    if (c == '\\' && i + 1 < pattern.size()) {
      char next = pattern[i + 1];
      if (next == 's') {
        // Inside a class the items join its other members; outside it they form a class of their
        // own.
        out += in_class ? white_space_items() : "[" + white_space_items() + "]";
      } else if (next == 'S' && !in_class) {
        out += "[^" + white_space_items() + "]";
      } else if (next == 'S') {
        // A negated set cannot be written as plain items of another class.
        throw std::logic_error("\\S inside a bracket class is not supported");
      } else {
        out += pattern.substr(i, 2);
      }
      i += 2;
      continue;
    }
    out += c;
    ++i;
    if (!in_class && c == '[') {
      in_class = true;
      // A "^" and then a "]" right after the opening bracket are literal members.
      if (i < pattern.size() && pattern[i] == '^') out += pattern[i++];
      if (i < pattern.size() && pattern[i] == ']') out += pattern[i++];
    } else if (in_class && c == ']') {
      in_class = false;
    }
  }
  return out;
}

Regex::Regex(std::string_view pattern, WordBoundary boundary) : boundary_(boundary) {
  RE2::Options options;
  options.set_log_errors(false);
  std::string rewritten = widen_white_space(pattern);
  re_ = std::make_unique<re2::RE2>(rewritten, options);
  if (!re_->ok())
    throw std::logic_error("bad pattern " + std::string(pattern) + ": " + re_->error());
  group_count_ = re_->NumberOfCapturingGroups();
  // search fills a fixed array of kMaxGroups + 1 pieces, so a pattern with more groups is refused
  // here.
  if (group_count_ > RegexMatch::kMaxGroups) throw std::logic_error("too many groups");
  if (boundary == WordBoundary::Unicode && pattern.find(kWordMask) != std::string_view::npos) {
    throw std::logic_error("a Unicode word-boundary pattern may not hold the mask letter");
  }
}

Regex::~Regex() = default;

int Regex::group_index(std::string_view name) const {
  const auto& names = re_->NamedCapturingGroups();
  auto it = names.find(std::string(name));
  if (it == names.end()) throw std::logic_error("no group named " + std::string(name));
  return it->second;
}

std::string Regex::masked_copy(std::string_view text) const {
  std::string out(text);
  const icu::UnicodeSet& words = unicode_word_characters();
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII bytes are left as they are, since RE2 already treats ASCII word characters as Unicode
    // does.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t start = pos;
    char32_t cp = next_scalar(text, pos);  // ill-formed bytes give U+FFFD, not a word character
    // All bytes of a word character become the mask, so the two bytes of "é" become "ZZ" and every
    // offset stays the same.
    if (words.contains(static_cast<UChar32>(cp))) {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(start),
                out.begin() + static_cast<std::ptrdiff_t>(pos), kWordMask);
    }
  }
  return out;
}

bool Regex::search(std::string_view searched, std::string_view original, std::size_t from,
                   bool anchored, RegexMatch& out) const {
  if (from > searched.size()) return false;
  std::array<re2::StringPiece, RegexMatch::kMaxGroups + 1> pieces;
  re2::StringPiece text(searched.data(), searched.size());
  bool found =
      re_->Match(text, from, searched.size(), anchored ? RE2::ANCHOR_START : RE2::UNANCHORED,
                 pieces.data(), group_count_ + 1);
  if (!found) return false;
  for (int g = 0; g <= group_count_; ++g) {
    const re2::StringPiece& p = pieces[static_cast<std::size_t>(g)];
    // A null piece marks a group that took no part in the match.
    if (p.data() == nullptr) {
      out.groups_[static_cast<std::size_t>(g)].reset();
    } else {
      auto offset = static_cast<std::size_t>(p.data() - searched.data());
      // Masking keeps lengths, so an offset in the searched copy is the same offset in the
      // original.
      out.groups_[static_cast<std::size_t>(g)] = original.substr(offset, p.size());
    }
  }
  return true;
}

std::optional<RegexMatch> Regex::search_whole(std::string_view text, std::size_t from,
                                              bool anchored) const {
  RegexMatch m;
  bool masked = boundary_ == WordBoundary::Unicode && has_non_ascii(text);
  std::string copy = masked ? masked_copy(text) : std::string();
  // The match holds views into `text`, not into the copy, so it stays usable after the copy is
  // gone.
  if (!search(masked ? std::string_view(copy) : text, text, from, anchored, m)) return std::nullopt;
  return m;
}

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t from) const {
  return search_whole(text, from, false);
}

std::optional<RegexMatch> Regex::match_at(std::string_view text, std::size_t at) const {
  return search_whole(text, at, true);
}

void Regex::for_each_match(std::string_view text, const MatchCallback& on_match) const {
  bool masked = boundary_ == WordBoundary::Unicode && has_non_ascii(text);
  std::string copy = masked ? masked_copy(text) : std::string();
  std::string_view searched = masked ? std::string_view(copy) : text;
  RegexMatch m;
  std::size_t pos = 0;
  while (search(searched, text, pos, false, m)) {
    on_match(m);
    pos = resume_after(m.begin_in(text), m.end_in(text));
  }
}

const RegexMatch* ForwardSearch::next(std::size_t from) {
  if (exhausted_) return nullptr;
  // Offsets never decrease, so a cached match at or after `from` is still the first one there, and
  // once a search fails every later one would fail too.
  if (last_ && last_begin_ >= from) return &*last_;
  last_ = re_.find(text_, from);
  if (!last_) {
    exhausted_ = true;
    return nullptr;
  }
  last_begin_ = last_->begin_in(text_);
  return &*last_;
}

namespace {

struct KnownMatch {
  std::size_t begin;
  std::size_t resume;
};

// Searches a later region of a chain: its own start first, then onwards until its matches
// meet those of the chain's first region, after which both run alike.
void follow_region(const Regex& re, std::string_view chain, std::size_t offset,
                   const std::vector<KnownMatch>& known, const MatchCallback& on_match) {
  // The region's start is searched as a text start of its own. Later positions have only region
  // bytes right before them, so searching the whole chain from there gives the region's own
  // matches.
  std::size_t pos = offset + 1;
  if (auto m = re.match_at(chain.substr(offset), 0)) {
    on_match(*m);
    pos = resume_after(m->begin_in(chain), m->end_in(chain));
  }
  auto by_begin = [](const KnownMatch& k, std::size_t p) { return k.begin < p; };
  while (pos <= chain.size()) {
    auto it = std::lower_bound(known.begin(), known.end(), pos, by_begin);
    // No match begins between the previous known match's end and the next known one.
    if (it == known.begin() || pos >= std::prev(it)->resume) return;
    auto m = re.find(chain, pos);
    if (!m) return;
    std::size_t begin = m->begin_in(chain);
    auto same = std::lower_bound(known.begin(), known.end(), begin, by_begin);
    // A match at a known begin is the same match, and all later ones follow alike.
    if (same != known.end() && same->begin == begin) return;
    on_match(*m);
    pos = resume_after(begin, m->end_in(chain));
  }
}

void match_chain(const Regex& re, std::string_view text, std::span<const TextRegion> chain,
                 const MatchCallback& on_match) {
  std::size_t base = chain.front().begin;
  // Sorted by begin, the first region of a chain is the longest, and every other region is a
  // suffix of it.
  std::string_view chain_text = text.substr(base, chain.front().end - base);
  std::vector<KnownMatch> known;
  re.for_each_match(chain_text, [&](const RegexMatch& m) {
    on_match(m);
    std::size_t begin = m.begin_in(chain_text);
    known.push_back({begin, resume_after(begin, m.end_in(chain_text))});
  });
  std::size_t previous = 0;
  for (const TextRegion& region : chain.subspan(1)) {
    std::size_t offset = region.begin - base;
    // Repeated offsets, including any equal to the first region's begin, are searched once.
    if (offset == previous) continue;
    previous = offset;
    follow_region(re, chain_text, offset, known, on_match);
  }
}

}  // namespace

void for_each_match_in_regions(const Regex& re, std::string_view text,
                               std::span<const TextRegion> regions, const MatchCallback& on_match) {
  std::size_t i = 0;
  while (i < regions.size()) {
    std::size_t j = i + 1;
    while (j < regions.size() && regions[j].end == regions[i].end) ++j;
    match_chain(re, text, regions.subspan(i, j - i), on_match);
    i = j;
  }
}

}  // namespace tarnwick
