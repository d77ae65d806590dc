/*
 * Reads JSON objects whose keys are data into node pointers and converts parsed nodes to
 * nlohmann::json values; in both lookup and conversion, a repeated key's last value wins.
 */
#include "core/util/json_map.hpp"

#include <nlohmann/json.hpp>

namespace tarnwick::json {

Status read_map(const Node& node, const Node*& out) {
  if (node.kind != Kind::Object) return fail(type_error(node, "a map"));
  out = &node;
  return {};
}

Status read_optional_map(const Node& node, const Node*& out) {
  if (node.kind == Kind::Null) {
    out = nullptr;
    return {};
  }
  return read_map(node, out);
}

// Scans the members from the back, so the first match found is the key's last occurrence.
const Node* last_member(const Node& object, std::string_view key) {
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

nlohmann::json to_json_value(const Node& node) {
  switch (node.kind) {
    case Kind::Null:
      return nullptr;
    case Kind::Bool:
      return node.boolean;
    case Kind::PosInt:
      return node.pos_int;
    case Kind::NegInt:
      return node.neg_int;
    case Kind::Float:
      return node.number;
    case Kind::String:
      return node.string;
    case Kind::Array: {
      nlohmann::json out = nlohmann::json::array();
      for (const Node& item : node.items) out.push_back(to_json_value(item));
      return out;
    }
    case Kind::Object: {
      nlohmann::json out = nlohmann::json::object();
      // Assigning by key overwrites, so of repeated keys the last one's value is kept.
      for (const Member& m : node.members) out[m.key] = to_json_value(m.value);
      return out;
    }
  }
  // Reached only if kind holds a value outside the enumerators handled above.
  return nullptr;
}

}  // namespace tarnwick::json
