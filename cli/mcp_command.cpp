/*
 * Builds a look-up context from the cache, puts it and the moved-in database behind shared
 * pointers for the MCP server, and serves; each failure gains a context naming its stage.
 */
#include "cli/mcp_command.hpp"

#include <utility>

#include "core/lookup.hpp"
#include "core/mcp.hpp"

namespace tarnwick {

Result<std::uint8_t> run_mcp_command(MorvikDb db, std::shared_ptr<Cache> cache) {
  auto lookup = build_lookup(std::move(cache));
  if (!lookup) return fail(std::move(lookup.error()).add_context("constructing lookup"));
  const McpServer server{std::make_shared<const Lookup>(std::move(*lookup)),
                         std::make_shared<const MorvikDb>(std::move(db))};
  if (auto st = run_mcp_server(server); !st) {
    return fail(std::move(st.error()).add_context("running MCP server"));
  }
  return 0;
}

}  // namespace tarnwick
