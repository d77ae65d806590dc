/*
 * Serves the MCP tools: mcp_tool_list describes four tools with JSON Schema objects, and each
 * handler reads its arguments with require_string_arg and ecosystem_arg, does one piece of work
 * and renders its text through a JsonWriter indented by two spaces. validate_package_tool looks
 * one name up in its registry and evaluates it. validate_imports_tool extracts Python or
 * JavaScript imports and checks them in one batch. suggest_alternatives merges Morvik-DB
 * suggestions with popular names at edit distance 1 or 2. Bad arguments answer with -32602, and
 * failed look-ups or encodings answer with -32603.
 */
#include "core/mcp_tools.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/hook.hpp"
#include "core/jsimports.hpp"
#include "core/project.hpp"
#include "core/pyimports.hpp"
#include "core/rules.hpp"
#include "core/util/distance.hpp"
#include "core/util/json_write.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// These are the JSON-RPC 2.0 codes for invalid params and for an internal error. Argument problems
// use the first; look-up and encoding failures use the second.
constexpr std::int32_t kInvalidParams = -32602;
constexpr std::int32_t kInternalError = -32603;

// Wraps the code and message into an error without data, ready to return as a failed ToolResult.
std::unexpected<JsonRpcError> tool_error(std::int32_t code, std::string message) {
  return std::unexpected(JsonRpcError{code, std::move(message), std::nullopt});
}

// An empty "values" list adds no enum, and an empty description adds no description member. So
// string_schema({}, "") gives just {"type":"string"}, which is what suggest_real_alternative's
// name uses.
nlohmann::json string_schema(std::initializer_list<std::string_view> values,
                             std::string_view description) {
  nlohmann::json schema = {{"type", "string"}};
  if (values.size() != 0) {
    nlohmann::json list = nlohmann::json::array();
    for (std::string_view v : values) list.push_back(v);
    schema["enum"] = std::move(list);
  }
  if (!description.empty()) schema["description"] = description;
  return schema;
}

// The enum lists five ecosystem texts for clients. The handlers do not check against it; they read
// the argument through ecosystem_arg.
nlohmann::json ecosystem_schema(std::string_view description) {
  return string_schema({"pypi", "npm", "cargo", "go", "maven"}, description);
}

// Nests the properties in an object schema under inputSchema. With no required names the required
// member is left out, as for morvik_db_status, whose properties are an empty object.
nlohmann::json tool(std::string_view name, std::string_view description, nlohmann::json properties,
                    std::initializer_list<std::string_view> required) {
  nlohmann::json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (required.size() != 0) {
    nlohmann::json list = nlohmann::json::array();
    for (std::string_view r : required) list.push_back(r);
    schema["required"] = std::move(list);
  }
  return {{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

// The lower-cased name's popular neighbours at distance 1 or 2, in table order.
void append_popular_neighbours(std::vector<std::string>& out, std::string_view name,
                               Ecosystem ecosystem) {
  // Only PyPI and npm have popular tables. For any other ecosystem the span stays empty and
  // nothing is appended.
  std::span<const std::string_view> popular;
  if (ecosystem == Ecosystem::Pypi) popular = popular_pypi_names;
  if (ecosystem == Ecosystem::Npm) popular = popular_npm_names;
  const std::string lower = ascii_lower(name);
  for (std::string_view candidate : popular) {
    const std::size_t d = damerau_levenshtein(lower, candidate);
    // Distance 0 is the name itself, so it is never proposed. Damerau-Levenshtein counts an
    // adjacent swap as 1: if the table holds "requests", the input "Reqeusts" lower-cases to
    // "reqeusts", which is one step away.
    if (d < 1 || d > 2) continue;
    // Skips a name already present, whether it came from the Morvik-DB suggestions or from an
    // earlier table match.
    if (std::find(out.begin(), out.end(), candidate) != out.end()) continue;
    out.emplace_back(candidate);
  }
}

}  // namespace

nlohmann::json mcp_tool_list() {
  nlohmann::json tools = nlohmann::json::array();
  tools.push_back(
      tool("validate_package",
           "Validate a single package name against the registry and Morvik-DB. Returns an "
           "evidence-backed verdict.",
           {{"name", string_schema({},
                                   "Package name (e.g. `requests`, `@anthropic-ai/sdk`, "
                                   "`forge.example/somedev/cobra`)")},
            {"ecosystem", ecosystem_schema("Registry ecosystem")}},
           {"name", "ecosystem"}));
  tools.push_back(
      tool("validate_imports",
           "Extract package imports from source code and validate each one. Returns "
           "one verdict per resolved package.",
           {{"code", string_schema({}, "Source code as a string")},
            {"language", string_schema({"python", "javascript", "typescript"}, "Source language")}},
           {"code", "language"}));
  tools.push_back(tool("suggest_real_alternative",
                       "Given a name Tarnwick flagged as MORVIK/SQUATTED/LOOKALIKE, suggest "
                       "plausible real packages.",
                       {{"name", string_schema({}, "")}, {"ecosystem", ecosystem_schema("")}},
                       {"name", "ecosystem"}));
  tools.push_back(tool("morvik_db_status",
                       "Return the loaded Morvik-DB snapshot identifier and entry count.",
                       nlohmann::json::object(), {}));
  return {{"tools", std::move(tools)}};
}

ToolResult validate_package_tool(const Lookup& lookup, const MorvikDb& db,
                                 const nlohmann::json& arguments) {
  // The name is checked before the ecosystem, so a call missing both reports the name.
  auto name = require_string_arg(arguments, "name");
  if (!name) return std::unexpected(std::move(name.error()));
  auto ecosystem = ecosystem_arg(arguments);
  if (!ecosystem) return std::unexpected(std::move(ecosystem.error()));
  auto record = lookup_package(lookup, *ecosystem, *name);
  // Only the outermost message of the look-up error reaches the client, under code -32603.
  if (!record) {
    return tool_error(kInternalError, fmt::format("registry lookup failed: {}",
                                                  record.error().outermost_message()));
  }
  // A single check takes its evaluation time after its look-up.
  const EvalContext ctx = eval_context(db);
  const VerdictBundle bundle = evaluate_package(ctx, *name, *ecosystem, std::move(*record));
  JsonWriter w("  ");
  // An encoding failure discards the partial text and answers with -32603.
  if (auto st = write_bundle_json(bundle, w); !st) {
    return tool_error(kInternalError,
                      fmt::format("encoding bundle: {}", st.error().outermost_message()));
  }
  return w.take();
}

ToolResult validate_imports_tool(const Lookup& lookup, const MorvikDb& db,
                                 const nlohmann::json& arguments) {
  auto code = require_string_arg(arguments, "code");
  if (!code) return std::unexpected(std::move(code.error()));
  auto language = require_string_arg(arguments, "language");
  if (!language) return std::unexpected(std::move(language.error()));
  NameSet found;
  Ecosystem ecosystem;
  // Languages match exactly, so "Python" is rejected with -32602. TypeScript shares the JavaScript
  // extractor and the npm ecosystem.
  if (*language == "python") {
    found = extract_python_imports(*code);
    ecosystem = Ecosystem::Pypi;
  } else if (*language == "javascript" || *language == "typescript") {
    found = extract_js_imports(*code);
    ecosystem = Ecosystem::Npm;
  } else {
    return tool_error(kInvalidParams, fmt::format("unsupported language: {}", *language));
  }
  // The found names go, in the set's iteration order, to one batch check against the registry and
  // the Morvik-DB.
  const std::vector<std::string> names(found.begin(), found.end());
  const std::vector<VerdictBundle> bundles = check_packages(names, ecosystem, lookup, db);
  JsonWriter w("  ");
  // The bundles form one array, so code without imports yields an empty array rather than an
  // error.
  w.begin_array();
  for (const VerdictBundle& b : bundles) {
    if (auto st = write_bundle_json(b, w); !st) {
      return tool_error(kInternalError,
                        fmt::format("encoding bundles: {}", st.error().outermost_message()));
    }
  }
  w.end_array();
  return w.take();
}

ToolResult suggest_alternatives(const MorvikDb& db, const nlohmann::json& arguments) {
  auto name = require_string_arg(arguments, "name");
  if (!name) return std::unexpected(std::move(name.error()));
  auto ecosystem = ecosystem_arg(arguments);
  if (!ecosystem) return std::unexpected(std::move(ecosystem.error()));
  std::vector<std::string> suggestions;
  // The entry's own did_you_mean list comes first, in its stored order. A name with no entry
  // starts from an empty list.
  if (const MorvikEntry* entry = morvik_db_get(db, *name, *ecosystem)) {
    suggestions = entry->did_you_mean;
  }
  append_popular_neighbours(suggestions, *name, *ecosystem);
  JsonWriter w("  ");
  w.begin_array();
  for (const std::string& s : suggestions) w.string(s);
  w.end_array();
  return w.take();
}

std::string morvik_db_status_text(const MorvikDb& db) {
  // Escaped like any JSON text, though no snapshot id the loader makes needs it.
  std::string snapshot;
  // With no snapshot id the text "none" is written, quoted like any other id.
  append_json_string(snapshot, db.snapshot_id().value_or("none"));
  // Doubled braces are fmt's literal braces. With no snapshot the text is
  // {"snapshot":"none","server":"tarnwick","version":"1.0.1"}, where the version comes from
  // program_version.
  return fmt::format(R"({{"snapshot":{},"server":"tarnwick","version":"{}"}})", snapshot,
                     program_version);
}

}  // namespace tarnwick
