/*
 * Produces JSON text: append_json_string escapes strings, shortest_f32 formats floats, and
 * JsonWriter appends values to out_ as its methods are called. JsonWriter keeps a stack of open
 * containers, each remembering whether it has emitted an element yet, so before_value can place
 * commas; callers must pair every begin_* with its end_* and call key() before each object
 * member's value. With a non-empty indent_, each element goes on its own line, indented by
 * base_level_ plus the nesting depth.
 */
#include "core/util/json_write.hpp"

#include <charconv>
#include <cmath>

namespace tarnwick {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    switch (c) {
      case '"':
        esc = "\\\"";
        break;
      case '\\':
        esc = "\\\\";
        break;
      case '\b':
        esc = "\\b";
        break;
      case '\t':
        esc = "\\t";
        break;
      case '\n':
        esc = "\\n";
        break;
      case '\f':
        esc = "\\f";
        break;
      case '\r':
        esc = "\\r";
        break;
      default:
        break;
    }
    if (esc == nullptr && c >= 0x20) continue;
    out.append(s.substr(run, i - run));
    if (esc != nullptr) {
      out += esc;
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
    run = i + 1;
  }
  out.append(s.substr(run));
  out += '"';
}

std::string shortest_f32(float v) {
  // Shortest round-trip digits, laid out as ryu does: plain decimals for magnitudes from
  // 1e-5 up to 1e16, otherwise "1.5e-7" with an unpadded exponent.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // The plus sign is stripped because from_chars for integers rejects a leading plus.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int length = static_cast<int>(digits.size());
  int kk = exponent + 1;  // position of the decimal point relative to the digits
  // Zero prints as "0.0", keeping a minus sign. Worked cases: 123.0f gives digits 123 and kk 3, so
  // "123.0"; 12.5f gives kk 2, so "12.5"; 0.001f gives kk -2, so "0.001"; 1.5e-7f gives kk -6 and
  // falls through to "1.5e-7".
  if (digits == "0") {
    out += "0.0";
  } else if (length <= kk && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

void JsonWriter::newline_indent(std::size_t depth) {
  out_ += '\n';
  for (std::size_t i = 0; i < depth; ++i) out_ += indent_;
}

// A value right after a key stays on the key's line with no comma; a top-level value gets no
// separator at all.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (!f.empty) out_ += ',';
  f.empty = false;
  if (!indent_.empty()) newline_indent(base_level_ + stack_.size());
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  stack_.push_back({false, true});
}

void JsonWriter::end_object() {
  bool empty = stack_.back().empty;
  stack_.pop_back();
  // Empty containers close right after they open, as {} or []; others close on their own line at
  // the parent's depth.
  if (!empty && !indent_.empty()) newline_indent(base_level_ + stack_.size());
  out_ += '}';
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back({true, true});
}

void JsonWriter::end_array() {
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (!empty && !indent_.empty()) newline_indent(base_level_ + stack_.size());
  out_ += ']';
}

void JsonWriter::key(std::string_view k) {
  before_value();
  append_json_string(out_, k);
  out_ += indent_.empty() ? ":" : ": ";
  after_key_ = true;
}

void JsonWriter::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void JsonWriter::u64(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::i64(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

// NaN and the infinities have no JSON form, so they are written as null.
void JsonWriter::f32(float v) {
  before_value();
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  out_ += shortest_f32(v);
}

// The text is inserted verbatim, with only separator handling, so it must already be one complete
// JSON value.
void JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
}

}  // namespace tarnwick
