/*
 * Collects dependency names from pyproject.toml text into one NameSet, in two regex-driven passes.
 * The first pass finds the opening bracket of each PEP 621 style array, lets match_brackets pair
 * it with its close, and feeds the quoted strings of closed arrays to add_requirement_names. The
 * second pass cuts out each Poetry dependency section as a region and adds its keys in lowercase,
 * skipping python.
 */
#include "core/pyproject.hpp"

#include <vector>

#include "core/requirements.hpp"
#include "core/util/quoted_brackets.hpp"
#include "core/util/regex.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// A match ends just after the "[", so m.end_in gives the position where that array's contents
// begin.
const Regex& pep621_array_regex() {
  static const Regex re(
      R"re((?m)^\s*(?:dependencies|requires|optional-dependencies(?:\.[A-Za-z0-9_-]+)?)\s*=\s*\[)re");
  return re;
}

const Regex& poetry_section_regex() {
  static const Regex re(
      R"re((?m)^\s*\[tool\.poetry(?:\.group\.[A-Za-z0-9_-]+)?\.dependencies\]\s*$)re");
  return re;
}

const Regex& toml_key_regex() {
  static const Regex re(R"re((?m)^\s*([A-Za-z][A-Za-z0-9_.-]*)\s*=)re");
  return re;
}

// Adds the requirement strings of every closed dependency array; an array that never closes
// gives nothing.
void add_array_names(std::string_view text, NameSet& names) {
  std::vector<std::size_t> starts;
  pep621_array_regex().for_each_match(
      text, [&](const RegexMatch& m) { starts.push_back(m.end_in(text)); });
  BracketSpans spans = match_brackets(text, starts, '[', ']');
  for (const SpanString& s : spans.strings) {
    if (spans.close[s.span]) add_requirement_names(text.substr(s.begin, s.end - s.begin), names);
  }
}

// Adds the keys of the Poetry dependency tables, each table running to the next line that
// starts with "[".
void add_poetry_names(std::string_view text, NameSet& names) {
  std::vector<TextRegion> tables;
  ForwardFind next_table(text, "\n[");
  poetry_section_regex().for_each_match(text, [&](const RegexMatch& m) {
    std::size_t begin = m.end_in(text);
    std::size_t next = next_table.next(begin);
    // next + 1 ends the region right after the newline, so the following "[" header lies outside
    // it. With no later header, the table runs to the end of the text.
    tables.push_back({begin, next == std::string_view::npos ? text.size() : next + 1});
  });
  for_each_match_in_regions(toml_key_regex(), text, tables, [&](const RegexMatch& m) {
    std::string_view key = m.group_or_empty(1);
    // Poetry uses the python key for the interpreter constraint, not for a package. A dotted key
    // such as "foo.bar" is kept whole.
    if (key != "python") names.insert(ascii_lower(key));
  });
}

}  // namespace

NameSet parse_pyproject(std::string_view text) {
  NameSet names;
  add_array_names(text, names);
  add_poetry_names(text, names);
  return names;
}

}  // namespace tarnwick
