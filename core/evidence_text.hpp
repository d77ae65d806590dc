#pragma once
// The one-line human text of an evidence, shared by the terminal, explain and markdown.

#include <string>

#include "core/records.hpp"

namespace tarnwick {

// Returns the one-line text of an evidence signal.
std::string evidence_text(const Evidence& e);

}  // namespace tarnwick
