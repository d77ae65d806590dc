#pragma once
// Regular expressions that run in linear time whatever the input.
//
// The extractors read untrusted files, so every pattern runs on RE2, which never backtracks.
// The patterns are written for an engine whose "\s" is Unicode White_Space and whose "\b"
// follows Unicode word characters, while RE2 gives both their ASCII meaning. Two exact
// translations close the gap:
//
// - At compile time "\s" and "\S" are rewritten as the White_Space class (taken from ICU),
//   inside bracket classes too.
// - A pattern compiled with WordBoundary::Unicode searches a same-length copy of the text in
//   which the bytes of every non-ASCII word character are replaced by the ASCII letter 'Z'.
//   RE2 then sees word characters exactly where Unicode does, every other class still matches
//   the same positions, and captures are sliced from the original text at the same offsets.
//   Such a pattern must not hold 'Z' as a literal, or the copy could match where the text
//   does not.
//
// Searching a stretch "as a text of its own" means passing a sub-view: "^" and "\b" then see
// its start as a text start. Searching with a start offset keeps the bytes before it as context.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace tarnwick {

// Chooses what "\b" counts as word characters: ASCII ones, or Unicode ones.
enum class WordBoundary : std::uint8_t { Ascii, Unicode };

// Holds one match: the whole match and its groups, as views into the searched text.
class RegexMatch {
 public:
  static constexpr int kMaxGroups = 4;

  // Returns the whole match.
  std::string_view whole() const { return *groups_[0]; }
  // Returns group `index`, or nullopt when the group took no part in the match.
  std::optional<std::string_view> group(int index) const { return groups_[index]; }
  // Returns group `index`, empty when the group took no part in the match.
  std::string_view group_or_empty(int index) const { return groups_[index].value_or(""); }
  // Return the offsets of the whole match within `text`, a view that contains it.
  std::size_t begin_in(std::string_view text) const;
  std::size_t end_in(std::string_view text) const;

 private:
  friend class Regex;
  std::array<std::optional<std::string_view>, kMaxGroups + 1> groups_{};
};

// Receives each match of a search.
using MatchCallback = std::function<void(const RegexMatch&)>;

// Wraps one compiled pattern; shared by all threads once built.
class Regex {
 public:
  // Compiles `pattern` as written, "\s" widened to Unicode; a bad pattern is a programming
  // error and throws std::logic_error.
  explicit Regex(std::string_view pattern, WordBoundary boundary = WordBoundary::Ascii);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Returns the index of a named group; an unknown name is a programming error.
  int group_index(std::string_view name) const;
  // Finds the leftmost match that begins at or after `from`.
  std::optional<RegexMatch> find(std::string_view text, std::size_t from = 0) const;
  // Finds a match that begins exactly at `at`.
  std::optional<RegexMatch> match_at(std::string_view text, std::size_t at) const;
  // Calls `on_match` for every match, left to right, without overlap.
  void for_each_match(std::string_view text, const MatchCallback& on_match) const;

 private:
  bool search(std::string_view searched, std::string_view original, std::size_t from, bool anchored,
              RegexMatch& out) const;
  std::optional<RegexMatch> search_whole(std::string_view text, std::size_t from,
                                         bool anchored) const;
  std::string masked_copy(std::string_view text) const;

  std::unique_ptr<re2::RE2> re_;
  WordBoundary boundary_;
  int group_count_ = 0;
};

// Rewrites "\s" and "\S" of a pattern as the Unicode White_Space class.
std::string widen_white_space(std::string_view pattern);

// Finds first matches at or after offsets that never decrease, so that a run of such queries
// reads each stretch of the text once.
class ForwardSearch {
 public:
  ForwardSearch(const Regex& re, std::string_view text) : re_(re), text_(text) {}
  // Returns the first match that begins at or after `from`, or nullptr when there is none.
  const RegexMatch* next(std::size_t from);

 private:
  const Regex& re_;
  std::string_view text_;
  std::optional<RegexMatch> last_;
  std::size_t last_begin_ = 0;
  bool exhausted_ = false;
};

// Marks the stretch [begin, end) of a text.
struct TextRegion {
  std::size_t begin;
  std::size_t end;
};

// Calls `on_match` for the matches of `re` in each region, every region searched as a text of
// its own. Regions come sorted by begin, those with one end next to each other; overlapping
// regions with one end share their searches, so the work stays linear in the text. A match may
// be reported more than once.
void for_each_match_in_regions(const Regex& re, std::string_view text,
                               std::span<const TextRegion> regions, const MatchCallback& on_match);

}  // namespace tarnwick
