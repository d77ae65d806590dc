/*
 * Parses JSON text into a Node tree with a hand-written recursive-descent Parser and reads typed
 * values back out of that tree. The Parser walks the text byte by byte, keeping a line and column
 * beside its byte offset, and stamps each node and each key with the position just past it, so
 * every error carries the place where reading stopped. parse() runs one Parser over the whole
 * text. The read_* functions then check each node's kind and turn mismatches into type errors
 * located at the node's end, and read_object matches members against a list of Field entries,
 * calling each field's reader as its key is met.
 */
#include "core/util/json_read.hpp"

#include <fmt/format.h>
#include <charconv>
#include <cmath>

#include "core/util/text.hpp"

namespace tarnwick::json {

namespace {

// Containers may nest at most this deep: the outermost array or object counts as level 1, so 128
// nested brackets parse and a 129th fails with "recursion limit exceeded" at that bracket.
constexpr int kMaxDepth = 128;

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<Node> parse_document() {
    Node node;
    if (auto st = value(node, 0); !st) return std::unexpected(st.error());
    skip_ws();
    if (i_ < s_.size()) {
      advance();
      return std::unexpected(error_at("trailing characters", pos_));
    }
    return node;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  // Every move through the text must go through here so pos_ stays in step with i_; columns count
  // bytes, and after a newline the column is 0, so the first character on the new line is column
  // 1.
  void advance() {
    if (s_[i_] == '\n') {
      ++pos_.line;
      pos_.column = 0;
    } else {
      ++pos_.column;
    }
    ++i_;
  }
  void skip_ws() {
    while (!at_end()) {
      char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      advance();
    }
  }
  std::unexpected<Error> err(std::string_view message) {
    return std::unexpected(error_at(message, pos_));
  }
  // Errors about the next character count it as read, as the position says where reading stopped.
  std::unexpected<Error> err_next(std::string_view message) {
    if (!at_end()) advance();
    return err(message);
  }
  // End-of-input errors do not advance, so they point at the last character actually read.
  std::unexpected<Error> eof(std::string_view what) {
    return err(fmt::format("EOF while parsing {}", what));
  }

  // Chooses the parser by the first non-blank character; a string node's end is the position just
  // after its closing quote.
  Status value(Node& out, int depth) {
    skip_ws();
    if (at_end()) return eof("a value");
    char c = peek();
    switch (c) {
      case 'n':
        return keyword("null", out, Kind::Null, false);
      case 't':
        return keyword("true", out, Kind::Bool, true);
      case 'f':
        return keyword("false", out, Kind::Bool, false);
      case '"':
        out.kind = Kind::String;
        advance();
        if (auto st = string_body(out.string); !st) return st;
        out.end = pos_;
        return {};
      case '[':
        return array(out, depth);
      case '{':
        return object(out, depth);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return err_next("expected value");
    }
  }

  // Matches the literal one character at a time: "nul" at the end of the text fails as EOF, while
  // "nulx" fails with "expected ident" at the x. For null, boolean is set to false.
  Status keyword(std::string_view word, Node& out, Kind kind, bool b) {
    for (char expected : word) {
      if (at_end()) return eof("a value");
      if (peek() != expected) return err_next("expected ident");
      advance();
    }
    out.kind = kind;
    out.boolean = b;
    out.end = pos_;
    return {};
  }

  // Checks the JSON number grammar first (no leading zeros, so "01" fails at the 1; at least one
  // digit after a point or an exponent), then converts the matched text. Integers without a point
  // or exponent become PosInt or NegInt; one too large for its type falls through to a double, so
  // 18446744073709551616 becomes a Float. A double that overflows, such as 1e400, fails with
  // "number out of range" at the number's end.
  Status number(Node& out) {
    std::size_t start = i_;
    bool negative = false, integral = true;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (at_end()) return eof("a value");
    if (peek() == '0') {
      advance();
      if (!at_end() && peek() >= '0' && peek() <= '9') return err_next("invalid number");
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    } else {
      return err_next("invalid number");
    }
    if (!at_end() && peek() == '.') {
      integral = false;
      advance();
      if (at_end()) return eof("a value");
      if (peek() < '0' || peek() > '9') return err_next("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end()) return eof("a value");
      if (peek() < '0' || peek() > '9') return err_next("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    std::string_view text = s_.substr(start, i_ - start);
    out.end = pos_;
    if (integral) {
      if (!negative) {
        std::uint64_t v;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
          out.kind = Kind::PosInt;
          out.pos_int = v;
          return {};
        }
      } else {
        std::int64_t v;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
          out.kind = Kind::NegInt;
          out.neg_int = v;
          return {};
        }
      }
    }
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec != std::errc() || !std::isfinite(d)) return err("number out of range");
    out.kind = Kind::Float;
    out.number = d;
    return {};
  }

  // Reads exactly four hex digits of either case, most significant first, so "00e9" yields 0xE9.
  Status hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return eof("a string");
      char c = peek();
      unsigned v;
      if (c >= '0' && c <= '9') {
        v = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return err_next("invalid escape");
      }
      advance();
      out = out * 16 + v;
    }
    return {};
  }

  // Called with the backslash already consumed; the escape letter is consumed before it is
  // checked, so an unknown one is reported where it stands without reading further.
  Status escape(std::string& out) {
    if (at_end()) return eof("a string");
    char c = peek();
    advance();
    switch (c) {
      case '"':
        out += '"';
        return {};
      case '\\':
        out += '\\';
        return {};
      case '/':
        out += '/';
        return {};
      case 'b':
        out += '\b';
        return {};
      case 'f':
        out += '\f';
        return {};
      case 'n':
        out += '\n';
        return {};
      case 'r':
        out += '\r';
        return {};
      case 't':
        out += '\t';
        return {};
      case 'u':
        break;
      default:
        return err("invalid escape");
    }
    std::uint32_t cp;
    if (auto st = hex4(cp); !st) return st;
    // A low surrogate is accepted only directly after a high one; on its own it fails.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return err("lone leading surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (at_end()) return eof("a string");
      if (peek() != '\\') return err_next("unexpected end of hex escape");
      advance();
      if (at_end()) return eof("a string");
      if (peek() != 'u') return err_next("unexpected end of hex escape");
      advance();
      std::uint32_t lo;
      if (auto st = hex4(lo); !st) return st;
      if (lo < 0xDC00 || lo > 0xDFFF) return err("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
    }
    append_utf8(out, cp);
    return {};
  }

  // Called with the opening quote consumed; copies unescaped bytes in runs from `run` up to the
  // current byte, flushing the run before each escape and at the closing quote, which it consumes.
  Status string_body(std::string& out) {
    std::size_t run = i_;
    while (true) {
      if (at_end()) return eof("a string");
      char c = peek();
      if (c == '"') {
        out.append(s_.substr(run, i_ - run));
        advance();
        return {};
      }
      if (c == '\\') {
        out.append(s_.substr(run, i_ - run));
        advance();
        if (auto st = escape(out); !st) return st;
        run = i_;
        continue;
      }
      // Raw control bytes below 0x20 must be escaped inside JSON strings.
      if (static_cast<unsigned char>(c) < 0x20) {
        return err_next("control character (\\u0000-\\u001F) found while parsing a string");
      }
      // A non-ASCII byte starts a multi-byte sequence that next_scalar steps `next` past; a 0xFFFD
      // result counts as an error only when those bytes also fail is_valid_utf8, so the check does
      // not rest on the 0xFFFD value alone. The bytes stay in the current run and are copied with
      // it later.
      if (static_cast<unsigned char>(c) >= 0x80) {
        std::size_t next = i_;
        std::size_t before = next;
        char32_t cp = next_scalar(s_, next);
        if (cp == 0xFFFD && !is_valid_utf8(s_.substr(before, next - before))) {
          return err_next("invalid unicode code point");
        }
        while (i_ < next) advance();
        continue;
      }
      advance();
    }
  }

  // The depth check comes before the bracket is consumed, so err_next points at the bracket
  // itself. Elements are parsed straight into the vector's last slot, and a comma followed by ]
  // fails with "trailing comma" at the bracket.
  Status array(Node& out, int depth) {
    if (depth + 1 > kMaxDepth) return err_next("recursion limit exceeded");
    out.kind = Kind::Array;
    advance();
    skip_ws();
    if (at_end()) return eof("a list");
    if (peek() == ']') {
      advance();
      out.end = pos_;
      return {};
    }
    while (true) {
      out.items.emplace_back();
      if (auto st = value(out.items.back(), depth + 1); !st) return st;
      skip_ws();
      if (at_end()) return eof("a list");
      if (peek() == ',') {
        advance();
        skip_ws();
        if (!at_end() && peek() == ']') return err_next("trailing comma");
        continue;
      }
      if (peek() == ']') {
        advance();
        out.end = pos_;
        return {};
      }
      return err_next("expected `,` or `]`");
    }
  }

  // Keys go through the same string routine as values and must be quoted. Each member records
  // key_end, the position after its key, and is pushed only once its value has parsed; repeated
  // keys are all kept in order for the record readers to judge. A } where a key is expected after
  // a comma fails as a trailing comma.
  Status object(Node& out, int depth) {
    if (depth + 1 > kMaxDepth) return err_next("recursion limit exceeded");
    out.kind = Kind::Object;
    advance();
    skip_ws();
    if (at_end()) return eof("an object");
    if (peek() == '}') {
      advance();
      out.end = pos_;
      return {};
    }
    while (true) {
      skip_ws();
      if (at_end()) return eof("an object");
      if (peek() != '"') {
        if (peek() == '}') return err_next("trailing comma");
        return err_next("key must be a string");
      }
      advance();
      Member m;
      if (auto st = string_body(m.key); !st) return st;
      m.key_end = pos_;
      skip_ws();
      if (at_end()) return eof("an object");
      if (peek() != ':') return err_next("expected `:`");
      advance();
      if (auto st = value(m.value, depth + 1); !st) return st;
      out.members.push_back(std::move(m));
      skip_ws();
      if (at_end()) return eof("an object");
      if (peek() == ',') {
        advance();
        continue;
      }
      if (peek() == '}') {
        advance();
        out.end = pos_;
        return {};
      }
      return err_next("expected `,` or `}`");
    }
  }

  // The whole input; nodes copy the text they keep, so it need only outlive parsing.
  std::string_view s_;
  // Byte offset of the next unread character.
  std::size_t i_ = 0;
  // Line and column of the last character read, kept in step with i_ by advance().
  Position pos_;
};

std::string format_float(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".eE") == std::string::npos && s.find("inf") == std::string::npos &&
      s.find("nan") == std::string::npos) {
    s += ".0";
  }
  return s;
}

}  // namespace

Result<Node> parse(std::string_view text) {
  return Parser(text).parse_document();
}

Error error_at(std::string_view message, Position pos) {
  return Error(fmt::format("{} at line {} column {}", message, pos.line, pos.column));
}

// Inside strings, only quotes and backslashes are escaped; every other character is written as it
// is.
std::string describe(const Node& node) {
  switch (node.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return fmt::format("boolean `{}`", node.boolean ? "true" : "false");
    case Kind::PosInt:
      return fmt::format("integer `{}`", node.pos_int);
    case Kind::NegInt:
      return fmt::format("integer `{}`", node.neg_int);
    case Kind::Float:
      return fmt::format("floating point `{}`", format_float(node.number));
    case Kind::String: {
      std::string out = "string \"";
      for (char c : node.string) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
      return out;
    }
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

Error type_error(const Node& node, std::string_view expected) {
  // The position is the node's end, so a value of the wrong type is reported just after its last
  // character.
  return error_at(fmt::format("invalid type: {}, expected {}", describe(node), expected), node.end);
}

// Members are visited in document order and each is matched against the fields by linear search,
// so the first problem met wins: a bad value before a later duplicate reports the bad value. Keys
// matching no field are skipped without reading their values. A duplicate is reported at the
// second key's end; missing required fields are checked only after all members, in the order of
// `fields`, at the object's end.
Status read_object(const Node& node, std::string_view expected, std::span<const Field> fields) {
  if (node.kind != Kind::Object) return std::unexpected(type_error(node, expected));
  std::vector<bool> seen(fields.size(), false);
  for (const Member& m : node.members) {
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (fields[f].name != m.key) continue;
      if (seen[f]) {
        return std::unexpected(
            error_at(fmt::format("duplicate field `{}`", fields[f].name), m.key_end));
      }
      seen[f] = true;
      if (auto st = fields[f].read(m.value); !st) return st;
      break;
    }
  }
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (fields[f].required && !seen[f]) {
      return std::unexpected(error_at(fmt::format("missing field `{}`", fields[f].name), node.end));
    }
  }
  return {};
}

Status read_string(const Node& node, std::string& out) {
  if (node.kind != Kind::String) return std::unexpected(type_error(node, "a string"));
  out = node.string;
  return {};
}

// Null resets the optional; any other kind is read as a plain string, so a wrong type reports the
// error that expects a string.
Status read_optional_string(const Node& node, std::optional<std::string>& out) {
  if (node.kind == Kind::Null) {
    out.reset();
    return {};
  }
  std::string s;
  if (auto st = read_string(node, s); !st) return st;
  out = std::move(s);
  return {};
}

Status read_bool(const Node& node, bool& out) {
  if (node.kind != Kind::Bool) return std::unexpected(type_error(node, "a boolean"));
  out = node.boolean;
  return {};
}

Status read_optional_bool(const Node& node, std::optional<bool>& out) {
  if (node.kind == Kind::Null) {
    out.reset();
    return {};
  }
  bool b;
  if (auto st = read_bool(node, b); !st) return st;
  out = b;
  return {};
}

// A negative integer fails as an invalid value rather than an invalid type; floats and every other
// kind get the type error.
Status read_u64(const Node& node, std::uint64_t& out) {
  if (node.kind == Kind::PosInt) {
    out = node.pos_int;
    return {};
  }
  if (node.kind == Kind::NegInt) {
    return std::unexpected(
        error_at(fmt::format("invalid value: integer `{}`, expected u64", node.neg_int), node.end));
  }
  return std::unexpected(type_error(node, "u64"));
}

Status read_optional_u64(const Node& node, std::optional<std::uint64_t>& out) {
  if (node.kind == Kind::Null) {
    out.reset();
    return {};
  }
  std::uint64_t v;
  if (auto st = read_u64(node, v); !st) return st;
  out = v;
  return {};
}

// PosInt values above INT64_MAX, such as 9223372036854775808, fail as invalid values; anything
// that is not an integer, floats included, fails as a type error.
Status read_i64(const Node& node, std::int64_t& out) {
  if (node.kind == Kind::NegInt) {
    out = node.neg_int;
    return {};
  }
  if (node.kind == Kind::PosInt) {
    if (node.pos_int > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::unexpected(error_at(
          fmt::format("invalid value: integer `{}`, expected i64", node.pos_int), node.end));
    }
    out = static_cast<std::int64_t>(node.pos_int);
    return {};
  }
  return std::unexpected(type_error(node, "i64"));
}

// out is cleared first, so after a failed item it holds only the strings read before that item.
Status read_string_list(const Node& node, std::vector<std::string>& out) {
  if (node.kind != Kind::Array) return std::unexpected(type_error(node, "a sequence"));
  out.clear();
  out.reserve(node.items.size());
  for (const Node& item : node.items) {
    std::string s;
    if (auto st = read_string(item, s); !st) return st;
    out.push_back(std::move(s));
  }
  return {};
}

// The match is exact and returns the first equal index; on failure the message lists every variant
// and drops "one of" only when there is exactly one. The error points at the node's end.
Result<std::size_t> read_variant(const Node& node, std::span<const std::string_view> variants) {
  if (node.kind != Kind::String) return std::unexpected(type_error(node, "a string"));
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i] == node.string) return i;
  }
  std::string list;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i > 0) list += ", ";
    list += fmt::format("`{}`", variants[i]);
  }
  std::string message =
      variants.size() == 1
          ? fmt::format("unknown variant `{}`, expected {}", node.string, list)
          : fmt::format("unknown variant `{}`, expected one of {}", node.string, list);
  return std::unexpected(error_at(message, node.end));
}

}  // namespace tarnwick::json
