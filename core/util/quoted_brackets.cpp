/*
 * Finds the closing bracket of every start offset in one left-to-right pass and records the quoted
 * strings met inside the spans. match_brackets walks the text and attaches each start as the walk
 * reaches it. The Matcher feeds each byte to its live tracks, each with its own quoting state and
 * relative depth. It then drops tracks with nothing left to close and merges tracks whose quoting
 * states have become equal. Results collect in one BracketSpans that take() hands back.
 */
#include "core/util/quoted_brackets.hpp"

#include <map>
#include <utility>

namespace tarnwick {

namespace {

// Holds a string opened while spans waited: `begin` is where its content starts, and `span` is the
// innermost waiting start at the opening quote.
struct OpenString {
  std::size_t begin;
  std::size_t span;
};

struct Track {
  QuoteState quote;
  long depth = 0;
  std::size_t pending_count = 0;
  std::map<long, std::vector<std::size_t>> pending;  // depth that closes them -> spans
  std::vector<OpenString> open_strings;  // one per merged track inside the same string state
};

// Appends the shorter list to the longer one, so merging stays cheap however often it happens.
void append_ids(std::vector<std::size_t>& into, std::vector<std::size_t>&& from) {
  if (into.size() < from.size()) std::swap(into, from);
  into.insert(into.end(), from.begin(), from.end());
}

// Moves every waiting span of `from` into `into`; both are in one quoting state.
void absorb(Track& into, Track& from) {
  // Keeps the track with more waiting spans and shifts the other track's keys by the difference of
  // the two depth counters, so each span still waits for the same drop.
  if (into.pending_count < from.pending_count) std::swap(into, from);
  long offset = into.depth - from.depth;
  for (auto& [depth, ids] : from.pending) append_ids(into.pending[depth + offset], std::move(ids));
  into.pending_count += from.pending_count;
  into.open_strings.insert(into.open_strings.end(), from.open_strings.begin(),
                           from.open_strings.end());
}

class Matcher {
 public:
  Matcher(char open, char close, std::size_t start_count) : open_(open), close_(close) {
    // Every start begins unmatched, and a start whose bracket never closes stays nullopt.
    result_.close.assign(start_count, std::nullopt);
  }

  // Lets span `id` wait on the track that stands outside strings, or on a new one.
  void attach(std::size_t id) {
    Track* track = nullptr;
    for (Track& t : tracks_) {
      // All states outside strings compare equal, so after merge_alike at most one track is found
      // here.
      if (!t.quote.in_string()) track = &t;
    }
    if (track == nullptr) track = &tracks_.emplace_back();
    // Example: on "x = [1, [2]]" start 5 joins at depth 0 and waits under -1. The '[' at 8 raises
    // depth to 1, and start 9 waits under 0. The ']' at 10 closes start 9, and the ']' at 11
    // closes start 5.
    track->pending[track->depth - 1].push_back(id);
    ++track->pending_count;
  }

  void feed(char c, std::size_t pos) {
    for (Track& t : tracks_) step(t, c, pos);
    // Erasing before merging keeps finished tracks out of the merge, and every track that remains
    // has a pending entry, which step relies on.
    std::erase_if(tracks_, [](const Track& t) { return t.pending_count == 0; });
    merge_alike();
  }

  bool idle() const { return tracks_.empty(); }
  BracketSpans take() { return std::move(result_); }

 private:
  void step(Track& t, char c, std::size_t pos) {
    switch (t.quote.step(c)) {
      case QuoteEvent::Opens:
        // pending is never empty here, and its last key is the deepest, so the string is tied to
        // the innermost open span.
        t.open_strings.push_back({pos + 1, t.pending.rbegin()->second.front()});
        break;
      case QuoteEvent::Closes:
        for (const OpenString& s : t.open_strings)
          result_.strings.push_back({s.begin, pos, s.span});
        t.open_strings.clear();
        break;
      case QuoteEvent::Inside:
        break;
      case QuoteEvent::Code:
        if (c == open_) {
          ++t.depth;
        } else if (c == close_) {
          close_at(t, pos);
        }
        break;
    }
  }

  void close_at(Track& t, std::size_t pos) {
    --t.depth;
    auto top = t.pending.end();
    // Depth falls by one per closing bracket and no key lies above depth - 1, so the deepest key
    // is met exactly when the depth reaches it.
    if (t.pending.empty() || (--top)->first != t.depth) return;
    for (std::size_t id : top->second) result_.close[id] = pos;
    t.pending_count -= top->second.size();
    t.pending.erase(top);
  }

  void merge_alike() {
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      for (std::size_t j = tracks_.size(); j-- > i + 1;) {
        if (tracks_[i].quote == tracks_[j].quote) {
          absorb(tracks_[i], tracks_[j]);
          tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(j));
        }
      }
    }
  }

  char open_;
  char close_;
  std::vector<Track> tracks_;
  BracketSpans result_;
};

}  // namespace

BracketSpans match_brackets(std::string_view text, std::span<const std::size_t> starts, char open,
                            char close) {
  Matcher matcher(open, close, starts.size());
  std::size_t next = 0;
  std::size_t pos = 0;
  while (next < starts.size() || !matcher.idle()) {
    // With no track alive, no byte before the next start can close anything, so the walk jumps
    // ahead.
    if (matcher.idle()) pos = std::max(pos, starts[next]);
    while (next < starts.size() && starts[next] <= pos) matcher.attach(next++);
    if (pos >= text.size()) break;
    matcher.feed(text[pos], pos);
    ++pos;
  }
  return matcher.take();
}

}  // namespace tarnwick
