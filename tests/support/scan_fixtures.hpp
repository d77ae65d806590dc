#pragma once
// Builders for scan findings and reports in the report writers' tests.

#include <initializer_list>
#include <string>

#include "core/findings.hpp"

namespace tarnwick::testing {

// Builds a finding whose bundle agrees with it on name and ecosystem; the rest is neutral.
inline ScanFinding finding(std::string name, Ecosystem ecosystem, Verdict verdict, Action action,
                           std::initializer_list<const char*> files = {}) {
  ScanFinding f;
  f.name = name;
  f.ecosystem = ecosystem;
  for (const char* file : files) f.files.emplace(file);
  f.bundle.name = std::move(name);
  f.bundle.ecosystem = ecosystem;
  f.bundle.verdict = verdict;
  f.bundle.action = action;
  f.bundle.confidence = 0.5f;
  f.bundle.risk_score = 0;
  return f;
}

}  // namespace tarnwick::testing
