/*
 * Finds the npm packages that JavaScript or TypeScript text imports. js_code_text first removes
 * comments, so a commented-out import gives nothing, while string literals, which hold the
 * specifiers, are kept. Four patterns then run over that text. specifier_package cuts each
 * captured specifier down to a package name, and Node built-ins are dropped. Results collect in a
 * NameSet, so a package imported several ways appears once.
 */
#include "core/jsimports.hpp"

#include <algorithm>
#include <string>

#include "core/util/regex.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

// Names are compared exactly after a specifier is reduced, so "fs/promises" becomes "fs" and is
// dropped, while "node:fs" is already refused by specifier_package.
const std::array<std::string_view, 43> node_builtin_modules = {
    "assert",       "async_hooks",
    "buffer",       "child_process",
    "cluster",      "console",
    "constants",    "crypto",
    "dgram",        "diagnostics_channel",
    "dns",          "domain",
    "events",       "fs",
    "http",         "http2",
    "https",        "inspector",
    "module",       "net",
    "os",           "path",
    "perf_hooks",   "process",
    "punycode",     "querystring",
    "readline",     "repl",
    "stream",       "string_decoder",
    "sys",          "test",
    "timers",       "tls",
    "trace_events", "tty",
    "url",          "util",
    "v8",           "vm",
    "wasi",         "worker_threads",
    "zlib"};

namespace {

// The four specifier patterns, in the order they are applied.
const std::array<const Regex*, 4>& js_import_regexes() {
  // These are function-local statics, so each pattern is compiled once, on first use. Group 1 of
  // every pattern is the quoted specifier that extract_js_imports reads.
  static const Regex import_from(R"re((?m)\bimport\b[^'"`;\n]*?\bfrom\s*['"`]([^'"`\n]+)['"`])re",
                                 WordBoundary::Unicode);
  static const Regex bare_import(R"re((?m)^\s*import\s*['"`]([^'"`\n]+)['"`])re",
                                 WordBoundary::Unicode);
  static const Regex dynamic_import(R"re(\bimport\s*\(\s*['"`]([^'"`\n]+)['"`])re",
                                    WordBoundary::Unicode);
  static const Regex require(R"re(\brequire\s*\(\s*['"`]([^'"`\n]+)['"`])re",
                             WordBoundary::Unicode);
  static const std::array<const Regex*, 4> all = {&import_from, &bare_import, &dynamic_import,
                                                  &require};
  return all;
}

// Copies a string literal opened at `pos` unchanged; returns the offset after it.
std::size_t copy_string(std::string& out, std::string_view text, std::size_t pos) {
  // A backslash skips the byte after it, so an escaped quote does not end the literal. The clamp
  // covers a trailing backslash stepping past the end. An unclosed literal runs to the end of the
  // text.
  char quote = text[pos];
  std::size_t i = pos + 1;
  while (i < text.size()) {
    char c = text[i];
    i += c == '\\' ? 2 : 1;
    if (c == quote) break;
  }
  i = std::min(i, text.size());
  out.append(text.substr(pos, i - pos));
  return i;
}

// Copies the text without its comments; strings stay, block comments keep their line feeds.
std::string js_code_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // Each stop is at a quote, a backtick or a slash. A slash not followed by "*" or "/" (division,
  // or a regular expression) is copied as one byte. A line comment is dropped up to, but not
  // including, its line feed, so line starts, which the (?m) pattern of bare imports relies on,
  // survive.
  while ((pos = copy_until_any(out, text, pos, "\"'`/")) < text.size()) {
    char c = text[pos];
    char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
    if (c != '/') {
      pos = copy_string(out, text, pos);
    } else if (next == '*') {
      std::size_t close = text.find("*/", pos + 2);
      std::size_t end = close == std::string_view::npos ? text.size() : close + 2;
      append_line_feeds(out, text.substr(pos, end - pos));
      pos = end;
    } else if (next == '/') {
      pos = std::min(text.find('\n', pos), text.size());
    } else {
      out += c;
      ++pos;
    }
  }
  return out;
}

// Reduces a specifier to its package name; paths, URLs and "node:"/"data:" give none.
std::optional<std::string_view> specifier_package(std::string_view specifier) {
  std::string_view spec = trim_white_space(specifier);
  if (spec.empty() || spec.starts_with('.') || spec.starts_with('/') ||
      spec.find("://") != std::string_view::npos || spec.starts_with("node:") ||
      spec.starts_with("data:")) {
    return std::nullopt;
  }
  // For example, "@scope/pkg/sub" has its slash at 6 and its package is "pkg", so 6 + 1 + 3 = 10
  // bytes give "@scope/pkg". "@scope" alone or "@/x" give none, and an unscoped "lodash/fp" gives
  // "lodash".
  if (!spec.starts_with('@')) return before_first(spec, '/');
  std::size_t slash = spec.find('/');
  if (slash == std::string_view::npos || slash == 1) return std::nullopt;
  std::string_view package = before_first(spec.substr(slash + 1), '/');
  if (package.empty()) return std::nullopt;
  return spec.substr(0, slash + 1 + package.size());
}

bool is_node_builtin(std::string_view name) {
  return std::find(node_builtin_modules.begin(), node_builtin_modules.end(), name) !=
         node_builtin_modules.end();
}

}  // namespace

NameSet extract_js_imports(std::string_view text) {
  std::string code = js_code_text(text);
  NameSet names;
  for (const Regex* re : js_import_regexes()) {
    re->for_each_match(code, [&](const RegexMatch& m) {
      auto name = specifier_package(m.group_or_empty(1));
      if (name && !is_node_builtin(*name)) names.insert(std::string(*name));
    });
  }
  return names;
}

}  // namespace tarnwick
