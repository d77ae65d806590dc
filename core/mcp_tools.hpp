#pragma once
// The four read-only MCP tools and the list that describes them.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "core/lookup.hpp"
#include "core/mcp.hpp"
#include "core/morvik_db.hpp"

namespace tarnwick {

// A tool's text, or the JSON-RPC error that answers the call instead.
using ToolResult = std::expected<std::string, JsonRpcError>;

// Returns the result of tools/list: the four tools with their input schemas.
nlohmann::json mcp_tool_list();

// Judges one package name after one registry look-up; the text is the pretty bundle.
ToolResult validate_package_tool(const Lookup& lookup, const MorvikDb& db,
                                 const nlohmann::json& arguments);

// Judges every package the code imports in one batch; the text is the pretty bundle array.
ToolResult validate_imports_tool(const Lookup& lookup, const MorvikDb& db,
                                 const nlohmann::json& arguments);

// Proposes real names for a flagged one: its Morvik-DB suggestions, then popular names
// within edit distance 2.
ToolResult suggest_alternatives(const MorvikDb& db, const nlohmann::json& arguments);

// Describes the loaded snapshot as a one-line JSON text.
std::string morvik_db_status_text(const MorvikDb& db);

}  // namespace tarnwick
