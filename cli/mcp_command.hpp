#pragma once
// The mcp command: the MCP server on standard input and output.

#include <cstdint>
#include <memory>

#include "core/cache.hpp"
#include "core/morvik_db.hpp"
#include "core/util/error.hpp"

namespace tarnwick {

// Builds the server's look-up context and serves until the end of standard input (0).
Result<std::uint8_t> run_mcp_command(MorvikDb db, std::shared_ptr<Cache> cache);

}  // namespace tarnwick
