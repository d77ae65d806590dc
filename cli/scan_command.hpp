#pragma once
// The scan command: check every package of a project and report in one of four forms.

#include <cstdint>
#include <memory>
#include <string>

#include "cli/cli.hpp"
#include "core/cache.hpp"
#include "core/findings.hpp"
#include "core/morvik_db.hpp"

namespace tarnwick {

// Returns the terminal form of a scan report.
std::string scan_terminal_text(const ScanReport& report);

// Returns the report in the chosen format, ready to write.
Result<std::string> format_scan_report(const ScanReport& report, OutputFormat format);

// Returns the highest action among the findings (0 when there are none).
std::uint8_t scan_exit_code(const ScanReport& report);

// Runs `scan`; the exit code is the highest action found.
Result<std::uint8_t> run_scan_command(const command::Scan& cmd, const MorvikDb& db,
                                      std::shared_ptr<Cache> cache);

}  // namespace tarnwick
