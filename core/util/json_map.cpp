#include "core/util/json_map.hpp"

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

const Node* last_member(const Node& object, std::string_view key) {
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

}  // namespace tarnwick::json
