#pragma once
// Generic JSON maps inside strict records: objects whose keys are data, not fields.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/util/error.hpp"
#include "core/util/json_read.hpp"

namespace tarnwick::json {

// Points `out` at an object node; anything else fails with "expected a map".
Status read_map(const Node& node, const Node*& out);
// Like read_map, but null leaves `out` null.
Status read_optional_map(const Node& node, const Node*& out);
// Returns the value of the last member named `key` (a repeated key keeps its last value, as
// in a map), or null.
const Node* last_member(const Node& object, std::string_view key);
// Converts a parsed node to a JSON value; of a repeated key the last value wins, as in a map.
nlohmann::json to_json_value(const Node& node);

}  // namespace tarnwick::json
