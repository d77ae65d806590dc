/*
 * Keeps the open LSP documents behind one mutex and turns each document's imports into diagnostics
 * and quick fixes. analyze_and_publish copies a document's text out of the store and picks
 * extractor and ecosystem by languageId. It checks the extracted names, locates every non-Allow
 * verdict in the text, writes the findings back to the store and sends publishDiagnostics.
 * code_actions later builds quick fixes from those stored findings, so a fix edits the range its
 * diagnostic showed. Lines count from 0 and characters in UTF-16 code units.
 */
#include "core/lsp_diagnostics.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/hook.hpp"
#include "core/jsimports.hpp"
#include "core/lsp.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// Folds only A to Z, so the bytes of non-ASCII UTF-8 must match exactly; texts of different byte
// length never match.
bool equal_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Two decimals; a NaN confidence reads "NaN" rather than fmt's "nan".
std::string confidence_text(float confidence) {
  if (std::isnan(confidence)) return "NaN";
  return fmt::format("{:.2f}", confidence);
}

// The line is the number of line feeds before offset, and the character is the UTF-16 length from
// the last line feed up to offset. Example: text "ab\ncd" at offset 4 gives before "ab\nc", with
// one line feed at index 2 and the line starting at 3, so {1, 1}.
Position position_at(std::string_view text, std::size_t offset) {
  std::string_view before = text.substr(0, offset);
  const auto lines = std::count(before.begin(), before.end(), '\n');
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  return {static_cast<std::uint32_t>(lines), utf16_length(before.substr(line_start))};
}

}  // namespace

// The document is built before locking so the moves of the text happen outside the lock;
// insert_or_assign drops any findings of an earlier document under the same uri.
void DocumentStore::put(std::string uri, std::string language_id, std::string text) {
  Document document{std::move(text), std::move(language_id), {}};
  std::lock_guard lock(mutex_);
  documents_.insert_or_assign(std::move(uri), std::move(document));
}

// Returns copies so that extraction and look-ups can run on them without holding the lock.
std::optional<DocumentStore::Source> DocumentStore::source(const std::string& uri) const {
  std::lock_guard lock(mutex_);
  auto it = documents_.find(uri);
  if (it == documents_.end()) return std::nullopt;
  return Source{it->second.text, it->second.language_id};
}

void DocumentStore::remove(const std::string& uri) {
  std::lock_guard lock(mutex_);
  documents_.erase(uri);
}

// False means the document was removed after its source was copied out, for example closed during
// analysis.
bool DocumentStore::set_findings(const std::string& uri, std::vector<DocumentFinding> findings) {
  std::lock_guard lock(mutex_);
  auto it = documents_.find(uri);
  if (it == documents_.end()) return false;
  it->second.findings = std::move(findings);
  return true;
}

// The quick-fix JSON is built while the lock is held, so the findings cannot be replaced while
// they are read.
nlohmann::json DocumentStore::code_actions(const std::string& uri) const {
  std::lock_guard lock(mutex_);
  auto it = documents_.find(uri);
  if (it == documents_.end()) return nlohmann::json::array();
  return code_actions_for(it->second.findings, uri);
}

// Only Python gets alias search; languageIds are matched case-sensitively.
std::optional<DocumentLanguage> document_language(std::string_view language_id) {
  if (language_id == "python")
    return DocumentLanguage{Ecosystem::Pypi, &extract_python_imports, true};
  if (language_id == "javascript" || language_id == "typescript" ||
      language_id == "javascriptreact" || language_id == "typescriptreact") {
    return DocumentLanguage{Ecosystem::Npm, &extract_js_imports, false};
  }
  return std::nullopt;
}

// The return after the switch covers values outside the listed enumerators.
std::string_view diagnostic_code(Verdict verdict) {
  switch (verdict) {
    case Verdict::Morvik:
      return "morvik";
    case Verdict::KnownMalicious:
      return "known-malicious";
    case Verdict::Squatted:
      return "squatted";
    case Verdict::InternalCollision:
      return "internal-collision";
    case Verdict::ApiMismatch:
      return "api-mismatch";
    case Verdict::Lookalike:
      return "lookalike";
    case Verdict::Real:
      return "real";
    case Verdict::Unknown:
      return "unknown";
  }
  return "unknown";
}

// Consumes rows up to and including the match, so a second call with the same span continues after
// it; locate_package relies on this to try every import name of a distribution in table order.
std::optional<std::string_view> lookup_ignore_case(std::span<const PythonImportAlias>& rows,
                                                   std::string_view name) {
  while (!rows.empty()) {
    const PythonImportAlias& row = rows.front();
    rows = rows.subspan(1);
    if (equal_ignore_ascii_case(row.distribution, name)) return row.import_name;
  }
  return std::nullopt;
}

// The loop relies on next_scalar moving pos past one decoded scalar; a scalar above U+FFFF takes a
// surrogate pair. Example: "a" followed by an emoji outside the BMP counts 1 + 2 = 3.
std::uint32_t utf16_length(std::string_view text) {
  std::uint32_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    units += next_scalar(text, pos) > 0xFFFF ? 2 : 1;
  }
  return units;
}

// This is a raw substring search, so the first byte occurrence wins wherever it stands in the
// text.
std::optional<Range> locate_package(std::string_view text, std::string_view name,
                                    bool alias_search) {
  std::string_view found = name;
  std::size_t offset = text.find(name);
  // Aliases are tried only when the name itself is absent; each lookup resumes after the previous
  // matching row, and the first import name found in the text wins.
  if (offset == std::string_view::npos && alias_search) {
    std::span<const PythonImportAlias> rows(python_import_aliases);
    while (auto import_name = lookup_ignore_case(rows, name)) {
      offset = text.find(*import_name);
      if (offset != std::string_view::npos) {
        found = *import_name;
        break;
      }
    }
  }
  if (offset == std::string_view::npos) return std::nullopt;
  const Position start = position_at(text, offset);
  // The end stays on the start line, widened by the UTF-16 length of whichever string matched, the
  // name or the import name.
  return Range{start, {start.line, start.character + utf16_length(found)}};
}

void position_field(nlohmann::json& object, std::string_view key, std::uint32_t line,
                    std::uint32_t character) {
  object[std::string(key)] = {{"line", line}, {"character", character}};
}

nlohmann::json range_value(const Range& range) {
  nlohmann::json value = nlohmann::json::object();
  position_field(value, "start", range.start.line, range.start.character);
  position_field(value, "end", range.end.line, range.end.character);
  return value;
}

// Only the first fix is named here, while code_actions_for offers every fix.
std::string diagnostic_message(const VerdictBundle& bundle) {
  std::string message =
      fmt::format("Tarnwick: `{}` ({}): {} (action {}, confidence {})", bundle.name,
                  ecosystem_text(bundle.ecosystem), verdict_debug_text(bundle.verdict),
                  action_debug_text(bundle.action), confidence_text(bundle.confidence));
  if (!bundle.fixes.empty()) {
    message += fmt::format(". Did you mean `{}`?", bundle.fixes.front().replacement);
  }
  return message;
}

nlohmann::json diagnostic_value(const VerdictBundle& bundle, const Range& range) {
  nlohmann::json diagnostic = nlohmann::json::object();
  diagnostic["range"] = range_value(range);
  // LSP severity 1 is Error and 2 is Warning: Block shows as an error, and any other action that
  // reaches here shows as a warning.
  diagnostic["severity"] = bundle.action == Action::Block ? 1 : 2;
  diagnostic["source"] = "tarnwick";
  diagnostic["code"] = std::string(diagnostic_code(bundle.verdict));
  if (bundle.explain_url) diagnostic["codeDescription"] = {{"href", *bundle.explain_url}};
  diagnostic["message"] = diagnostic_message(bundle);
  return diagnostic;
}

// Each fix becomes its own quickfix action whose workspace edit replaces the finding's range in
// uri. Two findings with two fixes and one fix give three actions.
nlohmann::json code_actions_for(std::span<const DocumentFinding> findings, std::string_view uri) {
  nlohmann::json actions = nlohmann::json::array();
  for (const DocumentFinding& finding : findings) {
    for (const Fix& fix : finding.bundle.fixes) {
      nlohmann::json text_edit = nlohmann::json::object();
      text_edit["range"] = range_value(finding.range);
      text_edit["newText"] = fix.replacement;
      nlohmann::json changes = nlohmann::json::object();
      changes[std::string(uri)] = nlohmann::json::array();
      changes[std::string(uri)].push_back(std::move(text_edit));
      nlohmann::json action = nlohmann::json::object();
      action["title"] =
          fmt::format("Tarnwick: replace `{}` with `{}`", finding.name, fix.replacement);
      action["kind"] = "quickfix";
      action["edit"]["changes"] = std::move(changes);
      actions.push_back(std::move(action));
    }
  }
  return actions;
}

// The range is looked up first; verdicts without one or with Allow are dropped. Each kept verdict
// yields a diagnostic and a finding at the same index with the same range.
DocumentAnalysis analyze_verdicts(std::string_view text, bool alias_search,
                                  std::vector<VerdictBundle> verdicts) {
  DocumentAnalysis analysis;
  for (VerdictBundle& bundle : verdicts) {
    auto range = locate_package(text, bundle.name, alias_search);
    if (!range || bundle.action == Action::Allow) continue;
    analysis.diagnostics.push_back(diagnostic_value(bundle, *range));
    // The name is copied out before the bundle is moved into the finding.
    std::string name = bundle.name;
    analysis.findings.push_back({std::move(name), std::move(bundle), *range});
  }
  return analysis;
}

void store_document(LspServer& server, std::string uri, std::string language_id, std::string text) {
  server.documents.put(std::move(uri), std::move(language_id), std::move(text));
}

// An unknown uri returns success without writing anything.
Status analyze_and_publish(LspServer& server, LspWriter& writer, const std::string& uri) {
  auto source = server.documents.source(uri);
  if (!source) return {};
  auto language = document_language(source->language_id);
  // An unsupported language publishes an empty list, clearing whatever the client showed for the
  // uri.
  if (!language) return publish_diagnostics(writer, uri, {});

  const NameSet names = language->extract(source->text);
  std::vector<VerdictBundle> verdicts;
  // With no names, check_packages is skipped and the empty verdict list yields no diagnostics.
  if (!names.empty()) {
    const std::vector<std::string> list(names.begin(), names.end());
    verdicts = check_packages(list, language->ecosystem, *server.lookup, *server.db);
  }
  DocumentAnalysis analysis =
      analyze_verdicts(source->text, language->alias_search, std::move(verdicts));
  // A document closed meanwhile keeps nothing, but its diagnostics still go out.
  (void)server.documents.set_findings(uri, std::move(analysis.findings));
  return publish_diagnostics(writer, uri, std::move(analysis.diagnostics));
}

// The diagnostics key is always present, so an empty vector still tells the client to clear the
// document's diagnostics.
Status publish_diagnostics(LspWriter& writer, std::string_view uri,
                           std::vector<nlohmann::json> diagnostics) {
  nlohmann::json params = nlohmann::json::object();
  params["diagnostics"] = nlohmann::json::array();
  for (nlohmann::json& d : diagnostics) params["diagnostics"].push_back(std::move(d));
  params["uri"] = std::string(uri);
  nlohmann::json message = nlohmann::json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = "textDocument/publishDiagnostics";
  message["params"] = std::move(params);
  return write_lsp_message(writer, message);
}

}  // namespace tarnwick
