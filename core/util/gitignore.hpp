#pragma once
// Gitignore-style rules (".gitignore", ".ignore", info/exclude, the global excludes file),
// compiled once per file and matched against paths relative to the file's directory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// What the rules of one file say about a path.
enum class IgnoreMatch : std::uint8_t { None, Ignore, Whitelist };

namespace glob_detail {

enum class TokenKind : std::uint8_t { Literal, AnyChar, Class, Star };

struct Token {
  TokenKind kind;
  std::uint32_t begin;  // Literal: offset into the glob's bytes; Class: index of the class
  std::uint32_t size;   // Literal: number of bytes
};

struct CharClass {
  bool negated = false;
  std::uint16_t posix = 0;  // bit set of [:name:] classes
  std::vector<std::pair<unsigned char, unsigned char>> ranges;
};

// One "/"-separated part of a pattern; `any_depth` stands for zero or more whole components.
struct Component {
  bool any_depth = false;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

struct Glob {
  std::vector<Component> components;
  std::vector<Token> tokens;
  std::vector<CharClass> classes;
  std::string bytes;
};

}  // namespace glob_detail

// The compiled rules of one ignore file.
class Gitignore {
 public:
  // Compiles the text of an ignore file. Lines that cannot be used are skipped; each is
  // described in `errors` ("line 3: unclosed character class in \"a[b\"") when given.
  static Gitignore compile(std::string_view text, std::vector<std::string>* errors = nullptr);

  // Returns the decision of the last rule that matches `path`, a "/"-separated path relative
  // to the file's directory; `is_dir` tells whether the path names a directory.
  IgnoreMatch match(std::string_view path, bool is_dir) const;

  // Returns true when the file holds no rule at all.
  bool empty() const { return rules_.empty(); }

 private:
  struct Rule {
    glob_detail::Glob glob;
    bool negated = false;
    bool dir_only = false;
    bool anchored = false;  // matched against the whole path, else against the last component
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Index = std::unordered_map<std::string, std::vector<std::uint32_t>, Hash, std::equal_to<>>;

  void add_rule(Rule rule);
  bool best_in(const std::vector<std::uint32_t>& candidates, bool is_dir, std::int64_t& best) const;

  std::vector<Rule> rules_;
  Index by_name_;       // literal last components
  Index by_extension_;  // "*.ext" patterns, keyed by "ext"
  Index by_path_;       // literal anchored paths
  std::vector<std::uint32_t> general_;
};

// Returns the value of `core.excludesFile` in the text of a git configuration file (the last
// one set wins), or nothing when it is not set or empty.
std::optional<std::string> excludes_file_setting(std::string_view config);

}  // namespace tarnwick
