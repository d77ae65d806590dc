#pragma once
// A streaming JSON writer for records: keys in the order written, pretty or compact,
// confidences in shortest single-precision form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class JsonWriter {
 public:
  // Pretty with `indent` per level starting at `level`; an empty indent writes compact JSON.
  explicit JsonWriter(std::string indent = "  ", int level = 0)
      : indent_(std::move(indent)), base_level_(level) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Writes a member key; the next value call writes its value.
  void key(std::string_view k);
  void string(std::string_view s);
  void null();
  void boolean(bool b);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  // Writes the shortest text that reads back as the same float, always with a decimal point.
  void f32(float v);
  // Writes text that is already valid JSON.
  void raw(std::string_view json);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Frame {
    bool array;
    bool empty;
  };
  void before_value();
  void newline_indent(std::size_t depth);

  std::string indent_;
  int base_level_;
  std::string out_;
  std::vector<Frame> stack_;
  bool after_key_ = false;
};

// Appends a JSON string literal with the escapes records use.
void append_json_string(std::string& out, std::string_view s);
// Returns the shortest text that reads back as the same float ("0.9", "0.0", "1e-7").
std::string shortest_f32(float v);

}  // namespace tarnwick
