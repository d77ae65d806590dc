/*
 * Turns a package's registry record into a verdict bundle. evaluate_package starts from an
 * Unknown/Warn bundle stamped with the database snapshot, then applies exactly one rule. A missing
 * name is Morvik and blocked. An existing name with a Morvik-DB entry is Squatted or
 * KnownMalicious and blocked. Any other existing name is Real, or Lookalike with a warning at edit
 * distance 1 from a popular name. Only that last rule computes a risk score; the others leave it
 * 0.
 */
#include "core/rules.hpp"

#include <algorithm>

#include "core/util/distance.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// Order matters: on equal distance the earlier name wins, because closest_popular replaces the
// best only on a strictly smaller distance.
constexpr std::string_view kPopularPypi[] = {
    "boto3",
    "urllib3",
    "requests",
    "setuptools",
    "certifi",
    "idna",
    "charset-normalizer",
    "typing-extensions",
    "six",
    "python-dateutil",
    "wheel",
    "pyyaml",
    "cryptography",
    "click",
    "numpy",
    "pandas",
    "fastapi",
    "starlette",
    "pydantic",
    "httpx",
    "aiohttp",
    "django",
    "flask",
    "sqlalchemy",
    "rich",
    "tqdm",
    "pillow",
    "matplotlib",
    "scipy",
    "scikit-learn",
    "torch",
    "transformers",
    "huggingface-hub",
    "huggingface_hub",
    "openai",
    "anthropic",
    "langchain",
    "tiktoken",
    "ollama",
    "uvicorn",
    "gunicorn",
    "pytest",
    "ruff",
    "mypy",
    "black",
    "uv",
    "poetry",
    "pip",
};
constexpr std::string_view kPopularNpm[] = {
    "lodash",      "react",      "react-dom", "next",      "express",
    "axios",       "typescript", "vue",       "vite",      "webpack",
    "eslint",      "prettier",   "jest",      "vitest",    "tailwindcss",
    "zod",         "openai",     "anthropic", "langchain", "@anthropic-ai/sdk",
    "@types/node", "ws",         "chalk",     "yargs",     "commander",
};

constexpr float kMorvikConfidence = 0.99f;
constexpr float kSquattedFromMorvik = 0.92f;
constexpr float kSquattedFromSquatted = 0.95f;
constexpr float kMaliciousConfidence = 0.98f;
constexpr float kRealConfidence = 0.9f;
constexpr float kLookalikeConfidence = 0.75f;
constexpr float kDidYouMeanMissing = 0.9f;
constexpr float kDidYouMeanExisting = 0.85f;
constexpr float kPopularFixMissing = 0.6f;
constexpr float kPopularFixLookalike = 0.7f;

// Age thresholds in seconds: 7, 30 and 90 days of 86400 seconds each (7 × 86400 = 604800).
constexpr std::int64_t kWeek = 604'800, kMonth = 2'592'000, kQuarter = 7'776'000;

evidence::MorvikDbHit morvik_hit(const MorvikEntry& entry, const DateTime& now) {
  return {"morvik-db", ascii_lower(morvik_status_text(entry.status)), entry.first_observed,
          entry.intended_target, now};
}

void add_did_you_mean(VerdictBundle& b, const MorvikEntry& entry, float confidence) {
  for (const std::string& name : entry.did_you_mean) b.fixes.push_back({name, confidence});
}

// Younger packages score higher. Created 3 days ago (259200 s) gives 25, and 60 days (5184000 s)
// gives 5. A negative span also gives 25.
int age_term(std::int64_t seconds) {
  if (seconds < kWeek) return 25;
  if (seconds < kMonth) return 15;
  if (seconds < kQuarter) return 5;
  return 0;
}

int downloads_term(std::uint64_t downloads) {
  if (downloads == 0) return 20;
  if (downloads < 100) return 15;
  if (downloads < 1000) return 5;
  return 0;
}

// Adds age, download and repository terms, and subtracts 15 for verified provenance. Facts that
// are absent add nothing. The repository term is 15 if starjacked, 5 if there is no repository
// URL, and 0 otherwise. Example: 3 days old (25), 50 downloads (15) and starjacked (15) gives 55,
// or 40 with verified provenance. The clamp keeps the uint8_t cast from wrapping.
int risk_score(const EvalContext& ctx, const PackageRecord& r) {
  int score = 0;
  if (r.created_at) score += age_term(whole_seconds_between(ctx.now, *r.created_at));
  if (r.downloads_30d) score += downloads_term(*r.downloads_30d);
  if (r.starjacked.value_or(false)) {
    score += 15;
  } else if (!r.repository_url) {
    score += 5;
  }
  if (r.provenance_verified.value_or(false)) score -= 15;
  return std::clamp(score, 0, 255);
}

// The name is not in its registry.
void rule_missing(const EvalContext& ctx, std::string_view name, Ecosystem ecosystem,
                  VerdictBundle& b) {
  b.verdict = Verdict::Morvik;
  b.action = Action::Block;
  b.confidence = kMorvikConfidence;
  b.evidence.push_back(
      evidence::RegistryExistence{std::string(ecosystem_text(ecosystem)), false, ctx.now});
  // The database is consulted even for a missing name, so its did-you-mean names become fixes with
  // confidence 0.9.
  if (const MorvikEntry* entry = morvik_db_get(*ctx.db, name, ecosystem)) {
    b.evidence.push_back(morvik_hit(*entry, ctx.now));
    add_did_you_mean(b, *entry, kDidYouMeanMissing);
  }
  auto near = closest_popular(name, ecosystem);
  // A popular-list fix is added only at distance 1 or 2, and only when the database supplied no
  // fixes; distance 0 adds none.
  if (near && (near->first == 1 || near->first == 2) && b.fixes.empty()) {
    b.fixes.push_back({near->second, kPopularFixMissing});
  }
}

// The name exists and the Morvik-DB knows it.
void rule_known_bad(const EvalContext& ctx, const MorvikEntry& entry, Ecosystem ecosystem,
                    VerdictBundle& b) {
  b.action = Action::Block;
  // The Morvik and Squatted database statuses both give the Squatted verdict and differ only in
  // confidence (0.92 against 0.95).
  switch (entry.status) {
    case MorvikStatus::Morvik:
      b.verdict = Verdict::Squatted;
      b.confidence = kSquattedFromMorvik;
      break;
    case MorvikStatus::Squatted:
      b.verdict = Verdict::Squatted;
      b.confidence = kSquattedFromSquatted;
      break;
    case MorvikStatus::Malicious:
      b.verdict = Verdict::KnownMalicious;
      b.confidence = kMaliciousConfidence;
      break;
  }
  b.evidence.push_back(
      evidence::RegistryExistence{std::string(ecosystem_text(ecosystem)), true, ctx.now});
  b.evidence.push_back(morvik_hit(entry, ctx.now));
  add_did_you_mean(b, entry, kDidYouMeanExisting);
}

// The name exists and nothing is known against it.
void rule_registered(const EvalContext& ctx, std::string_view name, Ecosystem ecosystem,
                     const PackageRecord& r, VerdictBundle& b) {
  std::string source(ecosystem_text(ecosystem));
  b.evidence.push_back(evidence::RegistryExistence{source, true, ctx.now});
  if (r.created_at) {
    std::int64_t seconds = whole_seconds_between(ctx.now, *r.created_at);
    // Whole days come from integer division, so 200000 s gives 2 days. A creation time after now
    // is floored to 0 days.
    auto days = static_cast<std::uint64_t>(std::max<std::int64_t>(seconds / 86400, 0));
    b.evidence.push_back(evidence::RegistryAge{source, days, ctx.now});
  }
  if (r.downloads_30d) {
    b.evidence.push_back(evidence::Downloads30d{source, *r.downloads_30d, ctx.now});
  }
  auto near = closest_popular(name, ecosystem);
  // Lookalike evidence is recorded at distance 1 or 2, but only distance 1 changes the verdict. At
  // distance 2 the package stays Real with the evidence attached.
  if (near && (near->first == 1 || near->first == 2)) {
    b.evidence.push_back(evidence::Lookalike{"popular-list", near->first, near->second});
  }
  if (near && near->first == 1) {
    b.verdict = Verdict::Lookalike;
    b.action = Action::Warn;
    b.confidence = kLookalikeConfidence;
    b.fixes.push_back({near->second, kPopularFixLookalike});
  } else {
    b.verdict = Verdict::Real;
    b.action = Action::Allow;
    b.confidence = kRealConfidence;
  }
  b.risk_score = static_cast<std::uint8_t>(risk_score(ctx, r));
}

}  // namespace

const std::span<const std::string_view> popular_pypi_names(kPopularPypi);
const std::span<const std::string_view> popular_npm_names(kPopularNpm);

EvalContext eval_context(const MorvikDb& db) {
  return {now_utc(), &db};
}

std::optional<std::pair<std::size_t, std::string>> closest_popular(std::string_view name,
                                                                   Ecosystem ecosystem) {
  std::span<const std::string_view> list;
  if (ecosystem == Ecosystem::Pypi) {
    list = popular_pypi_names;
  } else if (ecosystem == Ecosystem::Npm) {
    list = popular_npm_names;
  } else {
    return std::nullopt;
  }
  // Only the candidate is lower-cased before comparison. list[0] seeds the minimum, which both
  // non-empty lists allow.
  std::string lower = ascii_lower(name);
  std::size_t best = damerau_levenshtein(lower, list[0]);
  std::size_t best_index = 0;
  for (std::size_t i = 1; i < list.size(); ++i) {
    std::size_t d = damerau_levenshtein(lower, list[i]);
    if (d < best) {
      best = d;
      best_index = i;
    }
  }
  return std::make_pair(best, std::string(list[best_index]));
}

VerdictBundle evaluate_package(const EvalContext& ctx, std::string_view name, Ecosystem ecosystem,
                               PackageRecord record) {
  VerdictBundle b{};
  b.name = std::string(name);
  b.ecosystem = ecosystem;
  b.verdict = Verdict::Unknown;
  b.action = Action::Warn;
  b.confidence = 0.0f;
  // The snapshot id is set before any rule runs, so every bundle names the database state it was
  // judged against.
  b.morvik_db_snapshot = ctx.db->snapshot_id();
  b.risk_score = 0;
  if (!record.exists) {
    rule_missing(ctx, name, ecosystem, b);
  } else if (const MorvikEntry* entry = morvik_db_get(*ctx.db, name, ecosystem)) {
    rule_known_bad(ctx, *entry, ecosystem, b);
  } else {
    rule_registered(ctx, name, ecosystem, record, b);
  }
  return b;
}

}  // namespace tarnwick
