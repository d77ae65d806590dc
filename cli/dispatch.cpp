#include "cli/dispatch.hpp"

#include <string_view>

#include <fmt/format.h>

namespace tarnwick {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Stands in for a command whose implementation has not landed yet.
Result<std::uint8_t> not_available(std::string_view name) {
  return fail(fmt::format("`{}` is not available yet", name));
}

Result<std::uint8_t> run_hook(const HookCmd& hook) {
  return std::visit(Overloaded{
                        [](const hook_cmd::Check&) { return not_available("hook check"); },
                        [](const hook_cmd::Install&) { return not_available("hook install"); },
                        [](const hook_cmd::Uninstall&) { return not_available("hook uninstall"); },
                    },
                    hook);
}

}  // namespace

Result<std::uint8_t> run_command(const Cli& cli) {
  return std::visit(Overloaded{
                        [](const command::Check&) { return not_available("check"); },
                        [](const command::Scan&) { return not_available("scan"); },
                        [](const command::Explain&) { return not_available("explain"); },
                        [](const command::Doctor&) { return not_available("doctor"); },
                        [](const command::Replay&) { return not_available("replay"); },
                        [](const command::Benchmark&) { return not_available("benchmark"); },
                        [](const command::Mcp&) { return not_available("mcp"); },
                        [](const command::Lsp&) { return not_available("lsp"); },
                        [](const command::Hook& hook) { return run_hook(hook.command); },
                        [](const command::Wrap&) { return not_available("wrap"); },
                    },
                    cli.command);
}

}  // namespace tarnwick
