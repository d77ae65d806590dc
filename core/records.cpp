/*
 * Converts records and verdicts to and from text. Enum values map to wire strings and debug names,
 * and verdict bundles become JSON either through the streaming JsonWriter or as an nlohmann::json
 * value. Package records go to and from a cache JSON form in which the creation time is a
 * nine-integer array. The text tables are looked up by the enum's integer value, and kSignals by
 * the Evidence variant index, so their order must follow those declarations.
 */
#include "core/records.hpp"

#include <fmt/format.h>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/util/json_read.hpp"
#include "core/util/json_write.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// Each table is looked up by index(), so its order and length must match the enum's enumerators.
constexpr std::string_view kEcosystemTexts[] = {"pypi", "npm", "cargo", "go", "maven"};
constexpr std::string_view kEcosystemNames[] = {"Pypi", "Npm", "Cargo", "Go", "Maven"};
constexpr std::string_view kVerdictTexts[] = {
    "MORVIK",       "KNOWN_MALICIOUS", "SQUATTED", "INTERNAL_COLLISION",
    "API_MISMATCH", "LOOKALIKE",       "REAL",     "UNKNOWN"};
constexpr std::string_view kVerdictNames[] = {
    "Morvik",      "KnownMalicious", "Squatted", "InternalCollision",
    "ApiMismatch", "Lookalike",      "Real",     "Unknown"};
constexpr std::string_view kActionTexts[] = {"ALLOW", "WARN", "BLOCK"};
constexpr std::string_view kActionNames[] = {"Allow", "Warn", "Block"};
// Looked up by Evidence::index(), so the entries must follow the order of the variant's
// alternatives.
constexpr std::string_view kSignals[] = {"registry_existence", "registry_age", "downloads30d",
                                         "morvik_db_hit",      "lookalike",    "known_malicious",
                                         "github_link",        "provenance",   "note"};

// A plain cast with no range check; each caller needs a declared enumerator.
template <class E>
std::size_t index(E e) {
  return static_cast<std::size_t>(e);
}

// Writes an RFC 3339 member; the only way writing a bundle can fail.
Status write_time_field(JsonWriter& w, const DateTime& t) {
  auto text = format_rfc3339(t);
  if (!text) return std::unexpected(text.error());
  w.key("checked_at");
  w.string(*text);
  return {};
}

void write_optional_string(JsonWriter& w, std::string_view key,
                           const std::optional<std::string>& value) {
  w.key(key);
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

Status write_evidence(JsonWriter& w, const Evidence& ev) {
  w.begin_object();
  w.key("signal");
  w.string(evidence_signal(ev));
  // source is written for every alternative. If a time fails to format, the lambda returns before
  // end_object, so on error the caller must discard the writer's output because the object is
  // still open.
  Status st = std::visit(
      [&](const auto& e) -> Status {
        using T = std::decay_t<decltype(e)>;
        w.key("source");
        w.string(e.source);
        if constexpr (std::is_same_v<T, evidence::RegistryExistence>) {
          w.key("exists");
          w.boolean(e.exists);
          return write_time_field(w, e.checked_at);
        } else if constexpr (std::is_same_v<T, evidence::RegistryAge>) {
          w.key("value_days");
          w.u64(e.value_days);
          return write_time_field(w, e.checked_at);
        } else if constexpr (std::is_same_v<T, evidence::Downloads30d>) {
          w.key("value");
          w.u64(e.value);
          return write_time_field(w, e.checked_at);
        } else if constexpr (std::is_same_v<T, evidence::MorvikDbHit>) {
          w.key("status");
          w.string(e.status);
          write_optional_string(w, "first_observed", e.first_observed);
          write_optional_string(w, "intended_target", e.intended_target);
          return write_time_field(w, e.checked_at);
        } else if constexpr (std::is_same_v<T, evidence::Lookalike>) {
          w.key("edit_distance");
          w.u64(e.edit_distance);
          w.key("compared_to");
          w.string(e.compared_to);
        } else if constexpr (std::is_same_v<T, evidence::KnownMalicious>) {
          write_optional_string(w, "advisory_id", e.advisory_id);
        } else if constexpr (std::is_same_v<T, evidence::GithubLink>) {
          write_optional_string(w, "url", e.url);
          w.key("starjacked");
          w.boolean(e.starjacked);
        } else if constexpr (std::is_same_v<T, evidence::Provenance>) {
          w.key("verified");
          w.boolean(e.verified);
        } else {
          w.key("message");
          w.string(e.message);
        }
        return {};
      },
      ev);
  if (!st) return st;
  w.end_object();
  return {};
}

nlohmann::json optional_value(const std::optional<std::string>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// Builds the same members as write_evidence. A time that fails to format is recorded in failure
// and stored as null, and the whole value is then rejected after the visit.
Result<nlohmann::json> evidence_value(const Evidence& ev) {
  nlohmann::json o = nlohmann::json::object();
  put_signal_field(o, ev);
  std::optional<Error> failure;
  auto time = [&](const DateTime& t) {
    auto text = format_rfc3339(t);
    if (!text) {
      failure = text.error();
      return nlohmann::json(nullptr);
    }
    return nlohmann::json(*text);
  };
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        o["source"] = e.source;
        if constexpr (std::is_same_v<T, evidence::RegistryExistence>) {
          o["exists"] = e.exists;
          o["checked_at"] = time(e.checked_at);
        } else if constexpr (std::is_same_v<T, evidence::RegistryAge>) {
          o["value_days"] = e.value_days;
          o["checked_at"] = time(e.checked_at);
        } else if constexpr (std::is_same_v<T, evidence::Downloads30d>) {
          o["value"] = e.value;
          o["checked_at"] = time(e.checked_at);
        } else if constexpr (std::is_same_v<T, evidence::MorvikDbHit>) {
          o["status"] = e.status;
          o["first_observed"] = optional_value(e.first_observed);
          o["intended_target"] = optional_value(e.intended_target);
          o["checked_at"] = time(e.checked_at);
        } else if constexpr (std::is_same_v<T, evidence::Lookalike>) {
          o["edit_distance"] = e.edit_distance;
          o["compared_to"] = e.compared_to;
        } else if constexpr (std::is_same_v<T, evidence::KnownMalicious>) {
          o["advisory_id"] = optional_value(e.advisory_id);
        } else if constexpr (std::is_same_v<T, evidence::GithubLink>) {
          o["url"] = optional_value(e.url);
          o["starjacked"] = e.starjacked;
        } else if constexpr (std::is_same_v<T, evidence::Provenance>) {
          o["verified"] = e.verified;
        } else {
          o["message"] = e.message;
        }
      },
      ev);
  if (failure) return std::unexpected(*failure);
  return o;
}

// The nine-integer creation time of a cache payload.
void write_created_at(JsonWriter& w, const std::optional<DateTime>& t) {
  w.key("created_at");
  if (!t) {
    w.null();
    return;
  }
  CivilTime c = to_civil(*t);
  std::int32_t off = c.offset_seconds;
  w.begin_array();
  w.i64(c.year);
  w.u64(c.ordinal);
  w.u64(c.hour);
  w.u64(c.minute);
  w.u64(c.second);
  w.u64(c.nanosecond);
  // C++ division and remainder truncate toward zero, so all three parts share the offset's sign:
  // -5400 gives -5400/3600 = -1, -5400%3600/60 = -30 and -5400%60 = 0, which is [-1,-30,0].
  w.i64(off / 3600);
  w.i64(off % 3600 / 60);
  w.i64(off % 60);
  w.end_array();
}

// Reads the array written by write_created_at; null clears out. Every error is reported at
// node.end.
Status read_created_at(const json::Node& node, std::optional<DateTime>& out) {
  if (node.kind == json::Kind::Null) {
    out.reset();
    return {};
  }
  if (node.kind != json::Kind::Array) return std::unexpected(json::type_error(node, "a sequence"));
  if (node.items.size() != 9) {
    return std::unexpected(json::error_at(
        fmt::format("invalid length {}, expected a sequence of 9 integers", node.items.size()),
        node.end));
  }
  std::int64_t v[9];
  for (std::size_t i = 0; i < 9; ++i) {
    if (auto st = json::read_i64(node.items[i], v[i]); !st) return st;
  }
  // These bounds only guard the casts and the offset sum. A value that passes them but that
  // from_ordinal rejects is reported with from_ordinal's root message.
  bool fits = v[1] >= 0 && v[1] <= 366 && v[2] >= 0 && v[2] < 24 && v[3] >= 0 && v[3] < 60 &&
              v[4] >= 0 && v[4] < 60 && v[5] >= 0 && v[5] < 1'000'000'000 && v[6] > -26 &&
              v[6] < 26 && v[7] > -60 && v[7] < 60 && v[8] > -60 && v[8] < 60;
  // The three offset parts must not disagree in sign.
  bool any_neg = v[6] < 0 || v[7] < 0 || v[8]<0, any_pos = v[6]> 0 || v[7] > 0 || v[8] > 0;
  if (!fits || (any_neg && any_pos)) {
    return std::unexpected(json::error_at("invalid value: a valid date-time", node.end));
  }
  // The offset is rebuilt from the parts: [-1,-30,0] gives -3600 - 1800 + 0 = -5400. Mixed signs
  // such as [1,-30,0] were already rejected above.
  auto t = from_ordinal(v[0], static_cast<unsigned>(v[1]), static_cast<unsigned>(v[2]),
                        static_cast<unsigned>(v[3]), static_cast<unsigned>(v[4]),
                        static_cast<std::uint32_t>(v[5]),
                        static_cast<std::int32_t>(v[6] * 3600 + v[7] * 60 + v[8]));
  if (!t) {
    return std::unexpected(json::error_at(
        fmt::format("invalid value: {}, expected a valid date-time", t.error().root_message()),
        node.end));
  }
  out = *t;
  return {};
}

}  // namespace

// These lookups have no range check, so each needs a declared enumerator.
std::string_view ecosystem_text(Ecosystem e) {
  return kEcosystemTexts[index(e)];
}
std::string_view verdict_text(Verdict v) {
  return kVerdictTexts[index(v)];
}
std::string_view action_text(Action a) {
  return kActionTexts[index(a)];
}
std::string_view ecosystem_debug_text(Ecosystem e) {
  return kEcosystemNames[index(e)];
}
std::string_view verdict_debug_text(Verdict v) {
  return kVerdictNames[index(v)];
}
std::string_view action_debug_text(Action a) {
  return kActionNames[index(a)];
}
std::string_view evidence_signal(const Evidence& e) {
  return kSignals[e.index()];
}

// The match ignores ASCII case, so "Rust" and "CRATES" both give Cargo. The error message shows
// the lowercased input.
Result<Ecosystem> parse_ecosystem(std::string_view text) {
  struct Alias {
    std::string_view text;
    Ecosystem ecosystem;
  };
  static constexpr Alias kAliases[] = {
      {"pypi", Ecosystem::Pypi},      {"pip", Ecosystem::Pypi},       {"python", Ecosystem::Pypi},
      {"npm", Ecosystem::Npm},        {"js", Ecosystem::Npm},         {"ts", Ecosystem::Npm},
      {"javascript", Ecosystem::Npm}, {"typescript", Ecosystem::Npm}, {"cargo", Ecosystem::Cargo},
      {"rust", Ecosystem::Cargo},     {"crates", Ecosystem::Cargo},   {"go", Ecosystem::Go},
      {"golang", Ecosystem::Go},      {"maven", Ecosystem::Maven},    {"java", Ecosystem::Maven},
  };
  std::string lower = ascii_lower(text);
  for (const Alias& a : kAliases) {
    if (a.text == lower) return a.ecosystem;
  }
  return fail(fmt::format("unknown ecosystem: {}", lower));
}

// Matches the wire text exactly and case-sensitively, with no aliases: "pypi" gives Pypi, while
// "PyPI" and "pip" give none.
std::optional<Ecosystem> ecosystem_from_id(std::string_view text) {
  for (Ecosystem e : kAllEcosystems) {
    if (ecosystem_text(e) == text) return e;
  }
  return std::nullopt;
}

void write_ecosystem_field(JsonWriter& writer, Ecosystem ecosystem) {
  writer.key("ecosystem");
  writer.string(ecosystem_text(ecosystem));
}

void write_confidence_field(JsonWriter& writer, float confidence) {
  writer.key("confidence");
  writer.f32(confidence);
}

// Keys are written in a fixed order, with missing optional strings as null. The first evidence
// item that fails stops the write and leaves the object and array open.
Status write_bundle_json(const VerdictBundle& b, JsonWriter& w) {
  w.begin_object();
  w.key("name");
  w.string(b.name);
  write_ecosystem_field(w, b.ecosystem);
  w.key("verdict");
  w.string(verdict_text(b.verdict));
  w.key("action");
  w.string(action_text(b.action));
  write_confidence_field(w, b.confidence);
  write_optional_string(w, "morvik_db_snapshot", b.morvik_db_snapshot);
  w.key("evidence");
  w.begin_array();
  for (const Evidence& e : b.evidence) {
    if (auto st = write_evidence(w, e); !st) return st;
  }
  w.end_array();
  w.key("fixes");
  w.begin_array();
  for (const Fix& f : b.fixes) {
    w.begin_object();
    w.key("replacement");
    w.string(f.replacement);
    write_confidence_field(w, f.confidence);
    w.end_object();
  }
  w.end_array();
  write_optional_string(w, "explain_url", b.explain_url);
  w.key("risk_score");
  w.u64(b.risk_score);
  w.end_object();
  return {};
}

void put_signal_field(nlohmann::json& object, const Evidence& e) {
  object["signal"] = std::string(evidence_signal(e));
}

// JSON has no NaN or infinity, so a non-finite confidence becomes null.
void put_confidence_field(nlohmann::json& object, float confidence) {
  if (std::isfinite(confidence)) {
    object["confidence"] = static_cast<double>(confidence);
  } else {
    object["confidence"] = nullptr;
  }
}

// Holds the same members as write_bundle_json. nlohmann::json objects keep their keys sorted, so
// the key order differs from the streamed form.
Result<nlohmann::json> bundle_to_json_value(const VerdictBundle& b) {
  nlohmann::json o = nlohmann::json::object();
  o["name"] = b.name;
  o["ecosystem"] = std::string(ecosystem_text(b.ecosystem));
  o["verdict"] = std::string(verdict_text(b.verdict));
  o["action"] = std::string(action_text(b.action));
  put_confidence_field(o, b.confidence);
  o["morvik_db_snapshot"] = optional_value(b.morvik_db_snapshot);
  nlohmann::json evidence = nlohmann::json::array();
  for (const Evidence& e : b.evidence) {
    auto v = evidence_value(e);
    if (!v) return std::unexpected(v.error());
    evidence.push_back(std::move(*v));
  }
  o["evidence"] = std::move(evidence);
  nlohmann::json fixes = nlohmann::json::array();
  for (const Fix& f : b.fixes) {
    nlohmann::json fix = nlohmann::json::object();
    fix["replacement"] = f.replacement;
    put_confidence_field(fix, f.confidence);
    fixes.push_back(std::move(fix));
  }
  o["fixes"] = std::move(fixes);
  o["explain_url"] = optional_value(b.explain_url);
  o["risk_score"] = b.risk_score;
  return o;
}

// Produces the cache form that decode_package_record reads back, with each missing optional
// written as null and created_at as nine integers.
std::string encode_package_record(const PackageRecord& r) {
  JsonWriter w("");
  w.begin_object();
  w.key("name");
  w.string(r.name);
  write_ecosystem_field(w, r.ecosystem);
  w.key("exists");
  w.boolean(r.exists);
  write_created_at(w, r.created_at);
  w.key("downloads_30d");
  if (r.downloads_30d) {
    w.u64(*r.downloads_30d);
  } else {
    w.null();
  }
  write_optional_string(w, "repository_url", r.repository_url);
  auto opt_bool = [&](std::string_view key, const std::optional<bool>& v) {
    w.key(key);
    if (v) {
      w.boolean(*v);
    } else {
      w.null();
    }
  };
  opt_bool("starjacked", r.starjacked);
  opt_bool("provenance_verified", r.provenance_verified);
  w.end_object();
  return w.take();
}

// The position of the matched text in kEcosystemTexts is cast straight to Ecosystem, which relies
// on the table following the enum's order.
Status read_ecosystem(const json::Node& node, Ecosystem& out) {
  auto i = json::read_variant(node, kEcosystemTexts);
  if (!i) return std::unexpected(i.error());
  out = static_cast<Ecosystem>(*i);
  return {};
}

// name, ecosystem and exists are required; the other members may be absent or null. A JSON parse
// error or the first failing field is returned as is.
Result<PackageRecord> decode_package_record(std::string_view text) {
  auto root = json::parse(text);
  if (!root) return std::unexpected(root.error());
  PackageRecord r;
  const json::Field fields[] = {
      {"name", true, [&](const json::Node& n) { return json::read_string(n, r.name); }},
      {"ecosystem", true, [&](const json::Node& n) { return read_ecosystem(n, r.ecosystem); }},
      {"exists", true, [&](const json::Node& n) { return json::read_bool(n, r.exists); }},
      {"created_at", false, [&](const json::Node& n) { return read_created_at(n, r.created_at); }},
      {"downloads_30d", false,
       [&](const json::Node& n) { return json::read_optional_u64(n, r.downloads_30d); }},
      {"repository_url", false,
       [&](const json::Node& n) { return json::read_optional_string(n, r.repository_url); }},
      {"starjacked", false,
       [&](const json::Node& n) { return json::read_optional_bool(n, r.starjacked); }},
      {"provenance_verified", false,
       [&](const json::Node& n) { return json::read_optional_bool(n, r.provenance_verified); }},
  };
  if (auto st = json::read_object(*root, "struct PackageRecord", fields); !st) {
    return std::unexpected(st.error());
  }
  return r;
}

// Marks the package Unknown with action Warn and zero confidence and risk. Its only evidence is a
// note made from "lookup" and the error's outermost message.
VerdictBundle failed_lookup_bundle(std::string_view name, Ecosystem ecosystem, const Error& error) {
  VerdictBundle b;
  b.name = std::string(name);
  b.ecosystem = ecosystem;
  b.verdict = Verdict::Unknown;
  b.action = Action::Warn;
  b.confidence = 0.0f;
  b.evidence.push_back(evidence::Note{
      "lookup", fmt::format("registry lookup failed: {}", error.outermost_message())});
  b.risk_score = 0;
  return b;
}

}  // namespace tarnwick
