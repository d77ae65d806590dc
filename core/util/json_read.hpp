#pragma once
// Strict JSON reading for typed records.
//
// nlohmann's parser silently keeps the last of two equal keys and reports no positions for
// semantic errors, but our record readers must reject duplicate keys, name missing fields
// and end every message with the line and column where reading stopped. So the text is
// parsed into a small tree that keeps every member (duplicates included, in order) with the
// position just past it, and records are read from that tree field by field in document
// order, as a derived deserialiser would: the first problem met wins.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/error.hpp"

namespace tarnwick::json {

// A place in the text: 1-based line, column of the last character read on it.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
};

enum class Kind : std::uint8_t { Null, Bool, PosInt, NegInt, Float, String, Array, Object };

struct Member;

// One parsed value; `end` is the position just past it.
struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t pos_int = 0;
  std::int64_t neg_int = 0;
  double number = 0;
  std::string string;
  std::vector<Node> items;
  std::vector<Member> members;
  Position end;
};

struct Member {
  std::string key;
  Position key_end;
  Node value;
};

// Parses one JSON value; only white space may follow it. Errors read like
// "expected value at line 1 column 1".
Result<Node> parse(std::string_view text);

// Returns "{message} at line {l} column {c}".
Error error_at(std::string_view message, Position pos);

// Describes a value for a type error: `string "x"`, "integer `5`", "boolean `true`", "null",
// "sequence", "map", "floating point `1.5`".
std::string describe(const Node& node);

// Fails with "invalid type: {describe(node)}, expected {expected}" at the node's end.
Error type_error(const Node& node, std::string_view expected);

// One field of a record: its key, whether it is required, and how to read its value.
struct Field {
  std::string_view name;
  bool required;
  std::function<Status(const Node&)> read;
};

// Reads an object field by field in document order: unknown keys are skipped, a repeated
// key fails with "duplicate field `k`", a missing required one with "missing field `k`".
// A node that is not an object fails with a type error expecting `expected` ("struct X").
Status read_object(const Node& node, std::string_view expected, std::span<const Field> fields);

// Value readers; each fails with the type error the Rust-style derived readers give.
Status read_string(const Node& node, std::string& out);
Status read_optional_string(const Node& node, std::optional<std::string>& out);
Status read_bool(const Node& node, bool& out);
Status read_optional_bool(const Node& node, std::optional<bool>& out);
Status read_u64(const Node& node, std::uint64_t& out);
Status read_optional_u64(const Node& node, std::optional<std::uint64_t>& out);
Status read_i64(const Node& node, std::int64_t& out);
Status read_string_list(const Node& node, std::vector<std::string>& out);

// Reads a string that must be one of `variants` (exact); fails with
// "unknown variant `x`, expected one of `a`, `b`" and returns the index otherwise.
Result<std::size_t> read_variant(const Node& node, std::span<const std::string_view> variants);

}  // namespace tarnwick::json
