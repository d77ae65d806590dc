#include "core/cargo_imports.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/util/quoted_brackets.hpp"
#include "core/util/regex.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

const Regex& cargo_section_regex() {
  static const Regex re(
      R"re((?m)^\s*\[(?P<header>(?:dependencies|dev-dependencies|build-dependencies|target\.[^\]]+\.(?:dependencies|dev-dependencies|build-dependencies)))\])re");
  return re;
}

const Regex& cargo_key_regex() {
  static const Regex re(R"re((?m)^\s*(?P<name>[A-Za-z][A-Za-z0-9_-]*)\s*[.=])re");
  return re;
}

const Regex& cargo_package_regex() {
  static const Regex re(R"re(package\s*=\s*"([^"]+)")re");
  return re;
}

// Any table header: a line whose first non-blank character is "[".
const Regex& cargo_table_header_regex() {
  static const Regex re(R"re((?m)^\s*\[)re");
  return re;
}

// A header that declares one dependency as a table of its own: [dependencies.NAME].
const Regex& cargo_dependency_table_regex() {
  static const Regex re(
      R"re((?m)^\s*\[(?:dependencies|dev-dependencies|build-dependencies|target\.[^\]]+\.(?:dependencies|dev-dependencies|build-dependencies))\.(?P<name>[A-Za-z][A-Za-z0-9_-]*)\])re");
  return re;
}

const Regex& cargo_package_key_regex() {
  static const Regex re(R"re((?m)^\s*package\s*=\s*"([^"]+)")re");
  return re;
}

// Cuts every line at its first "#" outside a string; strings end with their line.
std::string strip_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  for_each_line(text, [&](std::string_view line) {
    QuoteState quote;
    std::size_t cut = 0;
    while (cut < line.size() && !(quote.step(line[cut]) == QuoteEvent::Code && line[cut] == '#')) {
      ++cut;
    }
    out.append(line.substr(0, cut));
    out += '\n';
  });
  return out;
}

struct Key {
  std::string_view name;
  std::size_t value;  // where its value starts, blanks skipped
};

enum class ValueKind : std::uint8_t { Line, Array, InlineTable };

ValueKind value_kind(std::string_view table, std::size_t value) {
  if (value >= table.size()) return ValueKind::Line;
  if (table[value] == '[') return ValueKind::Array;
  if (table[value] == '{') return ValueKind::InlineTable;
  return ValueKind::Line;
}

std::vector<Key> table_keys(std::string_view table) {
  static const int name_group = cargo_key_regex().group_index("name");
  std::vector<Key> keys;
  ForwardFind equals(table, "=");
  std::size_t last_start = std::string_view::npos;
  std::size_t last_value = 0;
  cargo_key_regex().for_each_match(table, [&](const RegexMatch& m) {
    std::size_t begin = m.begin_in(table);
    std::size_t eq = equals.next(begin);
    std::size_t start = eq == std::string_view::npos ? begin : eq + 1;
    // Keys that share one "=" share its value; skip its blanks once.
    if (start != last_start) {
      last_start = start;
      last_value = std::min(table.find_first_not_of(" \t", start), table.size());
    }
    keys.push_back({m.group_or_empty(name_group), last_value});
  });
  return keys;
}

// Returns where each bracketed value of one kind ends: after its closing bracket, or at the
// end of the table when it never closes.
std::vector<std::size_t> bracket_value_ends(std::string_view table, const std::vector<Key>& keys,
                                            ValueKind kind, char open, char close) {
  std::vector<std::size_t> starts;
  for (const Key& k : keys) {
    if (value_kind(table, k.value) == kind) starts.push_back(k.value + 1);
  }
  BracketSpans spans = match_brackets(table, starts, open, close);
  std::vector<std::size_t> ends;
  ends.reserve(starts.size());
  for (const auto& c : spans.close) ends.push_back(c ? *c + 1 : table.size());
  return ends;
}

// Adds the package names that one dependency table's keys declare.
void add_table_names(std::string_view table, NameSet& names) {
  std::vector<Key> keys = table_keys(table);
  std::vector<std::size_t> array_ends = bracket_value_ends(table, keys, ValueKind::Array, '[', ']');
  std::vector<std::size_t> inline_ends =
      bracket_value_ends(table, keys, ValueKind::InlineTable, '{', '}');
  std::size_t next_array = 0;
  std::size_t next_inline = 0;
  ForwardFind line_ends(table, "\n");
  // Values start in order, and a later package pair also ends later, so the first pair at or
  // after a value's start is the only one that can lie inside it.
  ForwardSearch renames(cargo_package_regex(), table);
  for (const Key& k : keys) {
    std::size_t end = table.size();
    switch (value_kind(table, k.value)) {
      case ValueKind::Array:
        end = array_ends[next_array++];
        break;
      case ValueKind::InlineTable:
        end = inline_ends[next_inline++];
        break;
      case ValueKind::Line:
        end = std::min(line_ends.next(k.value), table.size());
        break;
    }
    const RegexMatch* rename = renames.next(k.value);
    if (rename && rename->end_in(table) <= end) {
      names.insert(std::string(rename->group_or_empty(1)));
    } else {
      names.insert(std::string(k.name));
    }
  }
}

}  // namespace

NameSet parse_cargo_toml(std::string_view text) {
  std::string cleaned = strip_comments(text);
  std::string_view code = cleaned;
  std::vector<std::size_t> headers;
  cargo_table_header_regex().for_each_match(
      code, [&](const RegexMatch& m) { headers.push_back(m.begin_in(code)); });
  // A table runs from the end of its header to the next header of any kind.
  auto table_after = [&](const RegexMatch& header) {
    std::size_t begin = header.end_in(code);
    auto next = std::lower_bound(headers.begin(), headers.end(), begin);
    return code.substr(begin, (next == headers.end() ? code.size() : *next) - begin);
  };

  NameSet names;
  cargo_section_regex().for_each_match(
      code, [&](const RegexMatch& m) { add_table_names(table_after(m), names); });
  static const int name_group = cargo_dependency_table_regex().group_index("name");
  cargo_dependency_table_regex().for_each_match(code, [&](const RegexMatch& m) {
    std::string_view table = table_after(m);
    // Searched with the header before it, so "^" sees only real line starts.
    std::string_view upto = code.substr(0, table.data() + table.size() - code.data());
    auto rename = cargo_package_key_regex().find(upto, table.data() - code.data());
    names.insert(std::string(rename ? rename->group_or_empty(1) : m.group_or_empty(name_group)));
  });
  return names;
}

}  // namespace tarnwick
