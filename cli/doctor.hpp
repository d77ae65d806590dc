#pragma once
// The doctor command: four fixed names, each captioned with the verdict it demonstrates, run
// through the full check one after another; the exit code is the highest action.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/cache.hpp"
#include "core/lookup.hpp"
#include "core/morvik_db.hpp"
#include "core/records.hpp"
#include "core/util/error.hpp"

namespace tarnwick {

// One demonstration: a name, its ecosystem and the caption printed above its verdict.
struct DoctorDemo {
  std::string_view name;
  Ecosystem ecosystem;
  std::string_view caption;
};

// Lists the four demonstrations in the order they run.
inline constexpr std::array<DoctorDemo, 4> doctor_demos = {{
    {"tarnwick-totally-fake-pkg-12345", Ecosystem::Pypi,
     "MORVIK \u2014 a name no attacker has registered yet"},
    {"huggingface-cli", Ecosystem::Pypi,
     "SQUATTED \u2014 a security researcher's canonical proof-of-exploit case"},
    {"reqests", Ecosystem::Pypi, "LOOKALIKE \u2014 typosquat of `requests` (edit distance 1)"},
    {"requests", Ecosystem::Pypi, "REAL \u2014 established package, allowed"},
}};

// Returns the four banner lines, naming the snapshot id, or "none" without one.
std::string doctor_banner(const std::optional<std::string>& snapshot);

// Returns one demo's output: its caption line, the verdict block and an empty line.
std::string doctor_demo_text(const DoctorDemo& demo, const VerdictBundle& bundle);

// Runs the demos in order, each with a look-up context of its own from `make_lookup` and an
// evaluation time taken after its look-up, handing the output to `write` as it goes. A failed
// look-up ends the run; what was written stays written. Returns the highest action (0-2).
Result<std::uint8_t> run_doctor_demos(const MorvikDb& db,
                                      const std::function<Result<Lookup>()>& make_lookup,
                                      const std::function<Status(std::string_view)>& write);

// Runs `doctor` on standard output against the public registries.
Result<std::uint8_t> run_doctor(const MorvikDb& db, std::shared_ptr<Cache> cache);

}  // namespace tarnwick
