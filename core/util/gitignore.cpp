// Gitignore matching without a regex engine.
//
// Ignore files come from the trees we walk, which agents and strangers write, so no pattern may
// cost more than a bounded amount of work per path; a backtracking regex translation would not
// give that. Each line is tokenised once into components separated by "/". A component holds
// literals, "?", character classes and "*" (which never crosses "/"); a component that is
// exactly "**" stands for zero or more whole components. Matching runs the classic greedy
// wildcard algorithm at two levels: across components with "**" as the star, and inside one
// component over bytes with "*" as the star (git compares bytes; so does "?"). Keeping only the
// most recent star for backtracking is exact when everything between stars has a fixed width, which
// holds at both levels, so a match costs at most O(path x pattern) and nothing recurses.
//
// Git's rules shape the compiled form: a pattern without a "/" (other than a trailing one)
// matches the last component at any depth; any other pattern is anchored to the file's
// directory; a trailing "/" limits the rule to directories; "**/x" with a plain "x" is the
// same as "x"; a trailing "/**" needs at least one component below.
//
// Most real rules are a plain name ("node_modules/") or "*.ext". Those never reach the glob
// engine: they sit in hash maps keyed by name, extension or literal path. Since the last
// matching rule wins, a lookup takes the highest matching rule number from each map and then
// scans the remaining rules backwards, stopping once it passes the best number found.

#include "core/util/gitignore.hpp"

#include "core/util/text.hpp"

#include <algorithm>

namespace tarnwick {

using glob_detail::CharClass;
using glob_detail::Component;
using glob_detail::Glob;
using glob_detail::Token;
using glob_detail::TokenKind;

namespace {

// ---- characters ----------------------------------------------------------------------------

enum Posix : std::uint16_t {
  kAlnum = 1 << 0,
  kAlpha = 1 << 1,
  kBlank = 1 << 2,
  kCntrl = 1 << 3,
  kDigit = 1 << 4,
  kGraph = 1 << 5,
  kLower = 1 << 6,
  kPrint = 1 << 7,
  kPunct = 1 << 8,
  kSpace = 1 << 9,
  kUpper = 1 << 10,
  kXdigit = 1 << 11,
};

std::optional<std::uint16_t> posix_class(std::string_view name) {
  static constexpr std::pair<std::string_view, std::uint16_t> kNames[] = {
      {"alnum", kAlnum}, {"alpha", kAlpha}, {"blank", kBlank}, {"cntrl", kCntrl},
      {"digit", kDigit}, {"graph", kGraph}, {"lower", kLower}, {"print", kPrint},
      {"punct", kPunct}, {"space", kSpace}, {"upper", kUpper}, {"xdigit", kXdigit},
  };
  for (const auto& [n, bit] : kNames)
    if (n == name) return bit;
  return std::nullopt;
}

// Tests an ASCII character against a set of [:name:] classes, as the C locale defines them.
bool in_posix(std::uint16_t set, unsigned char c) {
  if (c >= 0x80) return false;
  const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c > 0x20 && c < 0x7F;
  const bool space = c == ' ' || (c >= '\t' && c <= '\r');
  const bool xdigit = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return ((set & kAlnum) && (upper || lower || digit)) || ((set & kAlpha) && (upper || lower)) ||
         ((set & kBlank) && (c == ' ' || c == '\t')) ||
         ((set & kCntrl) && (c < 0x20 || c == 0x7F)) || ((set & kDigit) && digit) ||
         ((set & kGraph) && graph) || ((set & kLower) && lower) ||
         ((set & kPrint) && (graph || c == ' ')) ||
         ((set & kPunct) && graph && !(upper || lower || digit)) || ((set & kSpace) && space) ||
         ((set & kUpper) && upper) || ((set & kXdigit) && xdigit);
}

bool class_matches(const CharClass& cls, unsigned char c) {
  bool hit = in_posix(cls.posix, c);
  for (const auto& [lo, hi] : cls.ranges) hit = hit || (c >= lo && c <= hi);
  return hit != cls.negated;
}

// ---- matching ------------------------------------------------------------------------------

// Matches one token other than a star at `pos`; returns the bytes consumed or 0.
std::size_t match_token(const Glob& g, const Token& t, std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  if (t.kind == TokenKind::Literal) {
    if (text.size() - pos < t.size) return 0;
    return text.compare(pos, t.size, g.bytes, t.begin, t.size) == 0 ? t.size : 0;
  }
  if (t.kind == TokenKind::AnyChar) return 1;
  return class_matches(g.classes[t.begin], static_cast<unsigned char>(text[pos])) ? 1 : 0;
}

// Matches one component of a pattern against one component of a path.
bool match_component(const Glob& g, const Component& c, std::string_view text) {
  const Token* tokens = g.tokens.data() + c.first;
  const std::size_t n = c.count;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t pi = 0, ti = 0, star_pi = kNone, star_ti = 0;
  while (true) {
    if (pi < n) {
      if (tokens[pi].kind == TokenKind::Star) {
        star_pi = pi++;
        star_ti = ti;
        continue;
      }
      if (const std::size_t used = match_token(g, tokens[pi], text, ti)) {
        ti += used;
        ++pi;
        continue;
      }
    } else if (ti == text.size()) {
      return true;
    }
    if (star_pi == kNone || star_ti >= text.size()) return false;
    ti = ++star_ti;
    pi = star_pi + 1;
  }
}

// Matches a whole "/"-separated path; an `any_depth` component spans zero or more components.
bool match_path(const Glob& g, std::string_view path) {
  const auto& comps = g.components;
  const std::size_t m = comps.size(), end = path.size() + 1;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  auto next_start = [&](std::size_t at) {
    const std::size_t slash = path.find('/', at);
    return slash == std::string_view::npos ? end : slash + 1;
  };
  std::size_t pi = 0, ti = 0, star_pi = kNone, star_ti = 0;
  while (true) {
    if (pi < m) {
      if (comps[pi].any_depth) {
        star_pi = pi++;
        star_ti = ti;
        continue;
      }
      if (ti < end) {
        const std::size_t stop = next_start(ti);
        if (match_component(g, comps[pi], path.substr(ti, stop - 1 - ti))) {
          ti = stop;
          ++pi;
          continue;
        }
      }
    } else if (ti == end) {
      return true;
    }
    if (star_pi == kNone || star_ti >= end) return false;
    star_ti = next_start(star_ti);
    ti = star_ti;
    pi = star_pi + 1;
  }
}

// ---- compiling -----------------------------------------------------------------------------

// Git drops trailing spaces unless the last one is escaped with a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t keep = line.size();
  bool in_spaces = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (!in_spaces) keep = i;
      in_spaces = true;
      continue;
    }
    if (line[i] == '\\') {
      if (++i == line.size()) return line;
    }
    in_spaces = false;
  }
  return in_spaces ? line.substr(0, keep) : line;
}

// A pattern as a flat list of parts before it is split into components.
struct Part {
  enum Kind : std::uint8_t { Byte, AnyChar, Class, Stars, Slash } kind;
  char byte = 0;
  std::uint32_t stars = 0;  // Stars: run length
  std::uint32_t cls = 0;    // Class: index
};

class PatternParser {
 public:
  PatternParser(std::string_view text, Glob& glob) : text_(text), glob_(glob) {}

  // Splits the text into parts; returns an error text when the pattern can never be used.
  std::optional<std::string> parse(std::vector<Part>& parts) {
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\\') {
        if (pos_ == text_.size()) return "trailing backslash";
        const char e = text_[pos_++];
        parts.push_back(e == '/' ? Part{Part::Slash} : Part{Part::Byte, e});
      } else if (c == '/') {
        parts.push_back({Part::Slash});
      } else if (c == '?') {
        parts.push_back({Part::AnyChar});
      } else if (c == '*') {
        if (!parts.empty() && parts.back().kind == Part::Stars) {
          ++parts.back().stars;
        } else {
          parts.push_back({Part::Stars, 0, 1});
        }
      } else if (c == '[') {
        Part p{Part::Class};
        p.cls = static_cast<std::uint32_t>(glob_.classes.size());
        glob_.classes.emplace_back();
        if (auto err = parse_class(glob_.classes.back())) return err;
        parts.push_back(p);
      } else {
        parts.push_back({Part::Byte, c});
      }
    }
    return std::nullopt;
  }

 private:
  // Reads one class member character at pos_, handling an escape.
  std::optional<unsigned char> member_char() {
    if (pos_ >= text_.size()) return std::nullopt;
    if (text_[pos_] == '\\') {
      if (++pos_ >= text_.size()) return std::nullopt;
    }
    return static_cast<unsigned char>(text_[pos_++]);
  }

  // Parses a class after its "[": git reads the first member before looking for "]", so "[]]"
  // holds "]"; a "-" between two members is a range; "[:name:]" is a POSIX class.
  std::optional<std::string> parse_class(CharClass& cls) {
    if (pos_ < text_.size() && (text_[pos_] == '!' || text_[pos_] == '^')) {
      cls.negated = true;
      ++pos_;
    }
    int prev = -1;  // the last single member, which a "-" may extend into a range
    bool first = true;
    while (true) {
      if (pos_ >= text_.size()) return "unclosed character class";
      if (!first && text_[pos_] == ']') {
        ++pos_;
        return std::nullopt;
      }
      first = false;
      if (text_[pos_] == '-' && prev >= 0 && pos_ + 1 < text_.size() && text_[pos_ + 1] != ']') {
        ++pos_;
        auto hi = member_char();
        if (!hi) return "unclosed character class";
        cls.ranges.push_back({static_cast<unsigned char>(prev), *hi});
        prev = -1;
        continue;
      }
      if (text_.compare(pos_, 2, "[:") == 0) {
        const std::size_t close = text_.find(']', pos_ + 2);
        if (close == std::string_view::npos) return "unclosed character class";
        if (close >= pos_ + 3 && text_[close - 1] == ':') {
          auto bit = posix_class(text_.substr(pos_ + 2, close - 1 - (pos_ + 2)));
          if (!bit) return "unknown character class name";
          cls.posix |= *bit;
          pos_ = close + 1;
          prev = -1;
          continue;
        }
      }
      auto c = member_char();
      if (!c) return "unclosed character class";
      cls.ranges.push_back({*c, *c});
      prev = *c;
    }
  }

  std::string_view text_;
  Glob& glob_;
  std::size_t pos_ = 0;
};

// Appends the parts of one component to the glob as tokens. A run of stars is one star here:
// "**" only spans components when it is a whole component, which the caller handles.
void add_component(Glob& g, const std::vector<Part>& parts, std::size_t from, std::size_t to) {
  Component comp;
  comp.first = static_cast<std::uint32_t>(g.tokens.size());
  for (std::size_t i = from; i < to; ++i) {
    const Part& p = parts[i];
    if (p.kind == Part::Byte) {
      if (!g.tokens.empty() && g.tokens.size() > comp.first &&
          g.tokens.back().kind == TokenKind::Literal &&
          g.tokens.back().begin + g.tokens.back().size == g.bytes.size()) {
        ++g.tokens.back().size;
      } else {
        g.tokens.push_back({TokenKind::Literal, static_cast<std::uint32_t>(g.bytes.size()), 1});
      }
      g.bytes.push_back(p.byte);
    } else if (p.kind == Part::AnyChar) {
      g.tokens.push_back({TokenKind::AnyChar, 0, 0});
    } else if (p.kind == Part::Class) {
      g.tokens.push_back({TokenKind::Class, p.cls, 0});
    } else {
      g.tokens.push_back({TokenKind::Star, 0, 0});
    }
  }
  comp.count = static_cast<std::uint32_t>(g.tokens.size() - comp.first);
  g.components.push_back(comp);
}

void add_any_depth(Glob& g) {
  g.components.push_back({true, 0, 0});
}

// Builds the components of a pattern from its parts.
void build_components(Glob& g, const std::vector<Part>& parts) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= parts.size(); ++i) {
    if (i < parts.size() && parts[i].kind != Part::Slash) continue;
    const bool double_star =
        i == start + 1 && parts[start].kind == Part::Stars && parts[start].stars >= 2;
    if (!double_star) {
      add_component(g, parts, start, i);
    } else if (i == parts.size() && !g.components.empty()) {
      // "dir/**" covers what is inside dir, not dir itself: one component, then any depth.
      g.components.push_back({false, static_cast<std::uint32_t>(g.tokens.size()), 1});
      g.tokens.push_back({TokenKind::Star, 0, 0});
      add_any_depth(g);
    } else {
      add_any_depth(g);
    }
    start = i + 1;
  }
}

bool is_plain_literal(const Glob& g, const Component& c) {
  return !c.any_depth && c.count == 1 && g.tokens[c.first].kind == TokenKind::Literal;
}

std::string literal_of(const Glob& g, const Component& c) {
  const Token& t = g.tokens[c.first];
  return g.bytes.substr(t.begin, t.size);
}

}  // namespace

// ---- Gitignore -----------------------------------------------------------------------------

Gitignore Gitignore::compile(std::string_view text, std::vector<std::string>* errors) {
  Gitignore out;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    line = trim_trailing_spaces(line);

    Rule rule;
    std::string_view pattern = line;
    if (pattern.starts_with('!')) {
      rule.negated = true;
      pattern.remove_prefix(1);
    }
    if (pattern.ends_with('/')) {
      rule.dir_only = true;
      pattern.remove_suffix(1);
    }
    if (pattern.empty()) continue;

    std::vector<Part> parts;
    if (auto err = PatternParser(pattern, rule.glob).parse(parts)) {
      if (errors)
        errors->push_back("line " + std::to_string(line_no) + ": " + *err + " in \"" +
                          std::string(line) + "\"");
      continue;
    }
    const bool has_slash = std::any_of(parts.begin(), parts.end(),
                                       [](const Part& p) { return p.kind == Part::Slash; });
    if (!parts.empty() && parts.front().kind == Part::Slash) parts.erase(parts.begin());
    build_components(rule.glob, parts);
    rule.anchored = has_slash;
    auto& comps = rule.glob.components;
    // "**/name" matches the last component at any depth, exactly like "name".
    if (comps.size() == 2 && comps[0].any_depth && !comps[1].any_depth) {
      comps.erase(comps.begin());
      rule.anchored = false;
    }
    // Matched against one component, a lone "**" is a plain star.
    if (!rule.anchored && comps[0].any_depth) {
      comps[0] = {false, static_cast<std::uint32_t>(rule.glob.tokens.size()), 1};
      rule.glob.tokens.push_back({TokenKind::Star, 0, 0});
    }
    out.add_rule(std::move(rule));
  }
  return out;
}

void Gitignore::add_rule(Rule rule) {
  const auto index = static_cast<std::uint32_t>(rules_.size());
  const Glob& g = rule.glob;
  const auto& comps = g.components;
  const bool all_literal = std::all_of(comps.begin(), comps.end(),
                                       [&](const Component& c) { return is_plain_literal(g, c); });
  if (all_literal && !rule.anchored) {
    by_name_[literal_of(g, comps[0])].push_back(index);
  } else if (all_literal) {
    std::string path;
    for (const auto& c : comps) {
      if (!path.empty()) path.push_back('/');
      path += literal_of(g, c);
    }
    by_path_[path].push_back(index);
  } else if (!rule.anchored && comps.size() == 1 && comps[0].count == 2 &&
             g.tokens[comps[0].first].kind == TokenKind::Star &&
             g.tokens[comps[0].first + 1].kind == TokenKind::Literal) {
    const Token& lit = g.tokens[comps[0].first + 1];
    std::string_view suffix(g.bytes.data() + lit.begin, lit.size);
    if (suffix.front() == '.' && suffix.find('.', 1) == std::string_view::npos) {
      by_extension_[std::string(suffix.substr(1))].push_back(index);
    } else {
      general_.push_back(index);
    }
  } else {
    general_.push_back(index);
  }
  rules_.push_back(std::move(rule));
}

bool Gitignore::best_in(const std::vector<std::uint32_t>& candidates, bool is_dir,
                        std::int64_t& best) const {
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    if (static_cast<std::int64_t>(*it) <= best) return false;
    if (rules_[*it].dir_only && !is_dir) continue;
    best = *it;
    return true;
  }
  return false;
}

IgnoreMatch Gitignore::match(std::string_view path, bool is_dir) const {
  if (rules_.empty()) return IgnoreMatch::None;
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::int64_t best = -1;
  auto lookup = [&](const Index& index, std::string_view key) {
    if (index.empty()) return;
    if (auto it = index.find(key); it != index.end()) best_in(it->second, is_dir, best);
  };
  lookup(by_name_, name);
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
    lookup(by_extension_, name.substr(dot + 1));
  lookup(by_path_, path);
  for (auto it = general_.rbegin(); it != general_.rend(); ++it) {
    if (static_cast<std::int64_t>(*it) <= best) break;
    const Rule& rule = rules_[*it];
    if (rule.dir_only && !is_dir) continue;
    const bool hit = rule.anchored ? match_path(rule.glob, path)
                                   : match_component(rule.glob, rule.glob.components[0], name);
    if (hit) {
      best = *it;
      break;
    }
  }
  if (best < 0) return IgnoreMatch::None;
  return rules_[static_cast<std::size_t>(best)].negated ? IgnoreMatch::Whitelist
                                                        : IgnoreMatch::Ignore;
}

// ---- git configuration ---------------------------------------------------------------------

namespace {

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Reads a configuration value: quotes group, backslash escapes, "#" or ";" outside quotes
// start a comment, unquoted trailing blanks go, and a backslash at the end of a line joins
// the next line. Advances `pos` past the value's last line.
std::string read_config_value(std::string_view text, std::size_t& pos) {
  std::string value;
  std::size_t keep = 0;  // length without unquoted trailing blanks
  bool quoted = false;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (c == '\n') break;
    if (c == '\\' && pos < text.size()) {
      const char e = text[pos++];
      if (e == '\n') continue;
      value.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e);
      keep = value.size();
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '#' || c == ';')) {
      while (pos < text.size() && text[pos] != '\n') ++pos;
    } else if (c != '\r') {
      if (value.empty() && !quoted && (c == ' ' || c == '\t')) continue;
      value.push_back(c);
      if (quoted || (c != ' ' && c != '\t')) keep = value.size();
    }
  }
  value.resize(keep);
  return value;
}

}  // namespace

std::optional<std::string> excludes_file_setting(std::string_view text) {
  std::optional<std::string> found;
  bool in_core = false;
  std::size_t pos = 0;
  auto skip_blanks = [&] {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r')) ++pos;
  };
  while (pos < text.size()) {
    skip_blanks();
    if (pos >= text.size()) break;
    if (text[pos] == '[') {
      const std::size_t close = text.find(']', pos);
      if (close == std::string_view::npos) break;
      in_core = ascii_lower(text.substr(pos + 1, close - pos - 1)) == "core";
      pos = close + 1;
      continue;  // a key may follow on the same line
    }
    if (!is_key_char(text[pos])) {
      while (pos < text.size() && text[pos++] != '\n') {
      }
      continue;
    }
    const std::size_t key_start = pos;
    while (pos < text.size() && is_key_char(text[pos])) ++pos;
    const std::string key = ascii_lower(text.substr(key_start, pos - key_start));
    skip_blanks();
    if (pos < text.size() && text[pos] == '=') {
      ++pos;
      std::string value = read_config_value(text, pos);
      if (in_core && key == "excludesfile") found = std::move(value);
    } else {
      while (pos < text.size() && text[pos++] != '\n') {
      }
    }
  }
  if (found && found->empty()) return std::nullopt;
  return found;
}

}  // namespace tarnwick
