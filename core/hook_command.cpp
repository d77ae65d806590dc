#include "core/hook_command.hpp"

#include <algorithm>

#include "core/util/text.hpp"

namespace tarnwick {

namespace {

void keep_segment(std::vector<std::string>& out, std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  if (!trimmed.empty()) out.emplace_back(trimmed);
}

// A lone "&" runs the command before it in the background, so it separates commands,
// except where it belongs to a redirection: "2>&1", ">&2", "&>file", "&>>file".
bool is_background_ampersand(std::string_view s, std::size_t i) {
  if (i > 0 && (s[i - 1] == '>' || s[i - 1] == '<')) return false;
  if (i + 1 < s.size() && s[i + 1] == '>') return false;
  return true;
}

bool all_digits(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Reads double-quoted text from just after the opening quote; returns the index after the
// closing quote, or nothing when the quote never closes. Appends the text when asked.
std::optional<std::size_t> read_double_quoted(std::string_view s, std::size_t i, std::string* out) {
  while (i < s.size()) {
    char d = s[i];
    if (d == '"') return i + 1;
    if (d == '\\') {
      if (i + 1 < s.size() && out != nullptr) *out += s[i + 1];
      i += 2;
      continue;
    }
    if (out != nullptr) *out += d;
    ++i;
  }
  return std::nullopt;
}

// Skips the word a redirection writes to or reads from, quotes included.
std::optional<std::size_t> skip_redirect_target(std::string_view s, std::size_t i) {
  while (i < s.size() && !is_blank(s[i]) && s[i] != '<' && s[i] != '>') {
    if (s[i] == '\'') {
      std::size_t close = s.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 1;
    } else if (s[i] == '"') {
      auto end = read_double_quoted(s, i + 1, nullptr);
      if (!end) return std::nullopt;
      i = *end;
    } else {
      i += s[i] == '\\' ? 2 : 1;
    }
  }
  return std::min(i, s.size());
}

}  // namespace

std::vector<std::string> split_command_segments(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote != 0) {
      // In single quotes a backslash is an ordinary byte, as in the shell.
      if (c == '\\' && quote == '"') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    std::size_t sep = 0;
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '\\') {
      ++i;  // the escaped byte cannot open a quote or separate
    } else if (c == '\n' || c == ';') {
      sep = 1;
    } else if (c == '|') {
      sep = (i + 1 < s.size() && s[i + 1] == '|') ? 2 : 1;
    } else if (c == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') {
        sep = 2;
      } else if (is_background_ampersand(s, i)) {
        sep = 1;
      }
    }
    if (sep != 0) {
      keep_segment(out, s.substr(start, i - start));
      i += sep - 1;
      start = i + 1;
    }
  }
  if (start < s.size()) keep_segment(out, s.substr(start));
  return out;
}

std::optional<std::vector<std::string>> tokenize_segment(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  auto emit = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (is_blank(c)) {
      emit();
      ++i;
    } else if (c == '<' || c == '>' || (c == '&' && i + 1 < s.size() && s[i + 1] == '>')) {
      // A file-descriptor number or "&" before the operator belongs to it ("2>", "&>"); an
      // "&>" right after a word ends that word ("x&>log" installs x).
      if (c != '&' && (all_digits(word) || word == "&")) {
        word.clear();
      } else {
        emit();
      }
      while (i < s.size() && (s[i] == '<' || s[i] == '>' || s[i] == '&' || s[i] == '|')) ++i;
      while (i < s.size() && is_blank(s[i])) ++i;
      auto end = skip_redirect_target(s, i);
      if (!end) return std::nullopt;
      i = *end;
    } else if (c == '\'') {
      std::size_t close = s.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word.append(s.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '"') {
      auto end = read_double_quoted(s, i + 1, &word);
      if (!end) return std::nullopt;
      i = *end;
    } else if (c == '\\') {
      if (i + 1 < s.size()) word += s[i + 1];
      i += 2;
    } else {
      word += c;
      ++i;
    }
  }
  emit();
  return words;
}

}  // namespace tarnwick
