/*
 * Collects Go module paths from two kinds of text: Go source, whose import lines and parenthesised
 * import blocks give import paths that go_module_path then cuts down to module paths, and go.mod,
 * whose one-line require directives and require blocks give module paths directly. Each pass first
 * matches the one-line form over the whole text with a multiline regex. It then finds the block
 * regions and runs the item regex only inside them. The regexes are function-local statics built
 * on first use, and both passes keep only names whose first element holds a ".".
 */
#include "core/go_imports.hpp"

#include <algorithm>
#include <vector>

#include "core/util/regex.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// Matches `import "p"` or `import name "p"` on one line; the alias must be an identifier, so
// `import . "p"` does not match here.
const Regex& go_import_line_regex() {
  static const Regex re(R"re((?m)^\s*import\s+(?:[A-Za-z_][A-Za-z0-9_]*\s+)?"(?P<path>[^"]+)")re");
  return re;
}

const Regex& go_import_block_regex() {
  // Only the opening `import (` is matched; the block's content starts right after its end.
  static const Regex re(R"re((?m)^\s*import\s*\()re");
  return re;
}

const Regex& go_block_end_regex() {
  // A line holding nothing but `)` and white space closes an import block.
  static const Regex re(R"re((?m)^\s*\)\s*$)re");
  return re;
}

const Regex& go_import_item_regex() {
  // The path may not hold white space; this regex runs only inside block regions found by
  // go_import_block_regex.
  static const Regex re(R"re((?m)^\s*(?:[A-Za-z_][A-Za-z0-9_]*\s+)?"(?P<path>[^"\s]+)")re");
  return re;
}

const Regex& go_require_line_regex() {
  // Needs a version after the module that starts with "v" and a digit, and allows a trailing `//`
  // comment, so `require example.com/m v1.2.3 // indirect` gives "example.com/m".
  static const Regex re(R"re((?m)^\s*require\s+(?P<module>[^\s]+)\s+v[0-9][^\s]*\s*(?://.*)?$)re");
  return re;
}

const Regex& go_require_block_regex() {
  // A require block opens only when `require (` stands alone on its line.
  static const Regex re(R"re((?m)^\s*require\s*\(\s*$)re");
  return re;
}

const Regex& go_require_item_regex() {
  static const Regex re(R"re((?m)^\s*(?P<module>[^\s]+)\s+v[0-9][^\s]*\s*(?://.*)?$)re");
  return re;
}

// "golang.org/x/net" has a dot in "golang.org" and passes; "fmt" and "net/http" do not.
bool first_element_has_dot(std::string_view path) {
  return before_first(path, '/').find('.') != std::string_view::npos;
}

// "v2" and "v10" pass; "v", "v2a" and "pkg" do not.
bool is_major_version(std::string_view element) {
  return element.size() > 1 && element[0] == 'v' &&
         std::all_of(element.begin() + 1, element.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Returns where the import block whose text starts at `begin` ends: before the first closing
// line of its own text, or at the end of the file.
std::size_t import_block_end(std::string_view text, std::size_t begin, ForwardSearch& closers) {
  // A block closed at once, as in `import ()` or `import (` with `)` on the next line, ends at
  // `begin`, which gives an empty region that the caller drops. The search below starts at begin +
  // 1, so it would miss this closer.
  if (go_block_end_regex().match_at(text.substr(begin), 0)) return begin;
  const RegexMatch* m = closers.next(begin + 1);
  // With no closing line left, the block runs to the end of the text.
  return m ? m->begin_in(text) : text.size();
}

}  // namespace

std::optional<std::string> go_module_path(std::string_view import_path) {
  if (!first_element_has_dot(import_path)) return std::nullopt;
  std::size_t owner = import_path.find('/');
  std::string_view host = import_path.substr(0, owner);
  bool hosted =
      std::find(std::begin(code_hosts), std::end(code_hosts), host) != std::end(code_hosts);
  // Example: for H/o/r/v3/sub with H among code_hosts, `owner` is the first "/" and `repository`
  // the second.
  std::size_t repository = hosted && owner != std::string_view::npos
                               ? import_path.find('/', owner + 1)
                               : std::string_view::npos;
  // Off a code host, or with fewer than three elements, the whole path is the module:
  // "example.com/a/b/c" stays whole.
  if (repository == std::string_view::npos) return std::string(import_path);
  // host/owner/repository, and a major-version element after it when there is one.
  std::size_t rest = import_path.find('/', repository + 1);
  // When `rest` is npos, substr takes the whole path, so H/o/r stays H/o/r.
  std::string_view module = import_path.substr(0, rest);
  if (rest != std::string_view::npos) {
    std::string_view next = before_first(import_path.substr(rest + 1), '/');
    // In the example the element after H/o/r is "v3", so the module becomes H/o/r/v3; an element
    // such as "sub" or "v3x" leaves it at H/o/r.
    if (is_major_version(next)) module = import_path.substr(0, rest + 1 + next.size());
  }
  return std::string(module);
}

NameSet extract_go_imports(std::string_view text) {
  // The group indices are looked up once and kept as statics.
  static const int line_path = go_import_line_regex().group_index("path");
  static const int item_path = go_import_item_regex().group_index("path");
  NameSet paths;
  go_import_line_regex().for_each_match(
      text, [&](const RegexMatch& m) { paths.insert(std::string(m.group_or_empty(line_path))); });

  std::vector<TextRegion> blocks;
  ForwardSearch closers(go_block_end_regex(), text);
  go_import_block_regex().for_each_match(text, [&](const RegexMatch& m) {
    std::size_t begin = m.end_in(text);
    std::size_t end = import_block_end(text, begin, closers);
    // Empty regions, from blocks that close at once, are skipped.
    if (end > begin) blocks.push_back({begin, end});
  });
  // Items are matched only inside blocks, so a quoted string elsewhere in the source is not taken
  // as an import.
  for_each_match_in_regions(go_import_item_regex(), text, blocks, [&](const RegexMatch& m) {
    paths.insert(std::string(m.group_or_empty(item_path)));
  });

  NameSet modules;
  for (const std::string& path : paths) {
    // Paths without a dot in their first element, such as "fmt" or "net/http", come back as none
    // and are dropped here.
    if (auto module = go_module_path(path)) modules.insert(std::move(*module));
  }
  return modules;
}

NameSet parse_go_mod(std::string_view text) {
  static const int line_module = go_require_line_regex().group_index("module");
  static const int item_module = go_require_item_regex().group_index("module");
  NameSet modules;
  go_require_line_regex().for_each_match(text, [&](const RegexMatch& m) {
    std::string_view module = m.group_or_empty(line_module);
    if (!module.empty()) modules.insert(std::string(module));
  });

  std::vector<TextRegion> blocks;
  // The block's end is the first ")" at or after its start, found by plain text search rather than
  // by the closing-line regex.
  ForwardFind closers(text, ")");
  go_require_block_regex().for_each_match(text, [&](const RegexMatch& m) {
    std::size_t begin = m.end_in(text);
    // std::min keeps the end within the text when no ")" follows.
    blocks.push_back({begin, std::min(closers.next(begin), text.size())});
  });
  for_each_match_in_regions(go_require_item_regex(), text, blocks, [&](const RegexMatch& m) {
    std::string_view module = m.group_or_empty(item_module);
    // A commented line such as `//example.com/x v1.2.0` matches the item regex with module
    // "//example.com/x"; the prefix check drops it.
    if (!module.empty() && !module.starts_with("//")) modules.insert(std::string(module));
  });
  // Drops any required module whose first element has no dot, such as a bare "mymod".
  return keep_dotted_modules(std::move(modules));
}

NameSet keep_dotted_modules(NameSet modules) {
  std::erase_if(modules, [](const std::string& m) { return !first_element_has_dot(m); });
  return modules;
}

}  // namespace tarnwick
