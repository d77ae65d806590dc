#pragma once
// What the LSP server does with documents: the open documents, the analysis that turns a
// document's imports into diagnostics, and the quick fixes built from what it found.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/pyimports.hpp"
#include "core/records.hpp"
#include "core/util/error.hpp"
#include "core/util/name_set.hpp"

namespace tarnwick {

struct LspServer;
class LspWriter;

// A place in a document: line from 0, character in UTF-16 code units from the line's start.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

// A stretch of a document, from start up to end.
struct Range {
  Position start;
  Position end;

  friend bool operator==(const Range&, const Range&) = default;
};

// One flagged package of a document; its bundle's fixes feed the quick fixes.
struct DocumentFinding {
  std::string name;
  VerdictBundle bundle;
  Range range;
};

// One open document with what its last analysis flagged, in diagnostic order.
struct Document {
  std::string text;
  std::string language_id;
  std::vector<DocumentFinding> findings;
};

// Holds the open documents by uri; each operation locks for one map access only, so nothing
// holds the lock across extraction, a look-up or a write.
class DocumentStore {
 public:
  // The text and languageId of a document, copied out for analysis.
  struct Source {
    std::string text;
    std::string language_id;
  };

  // Inserts a document with no findings, replacing any document of the same uri.
  void put(std::string uri, std::string language_id, std::string text);
  // Copies out the text and languageId of a document, if one is stored under the uri.
  std::optional<Source> source(const std::string& uri) const;
  // Removes a document; an unknown uri is no error.
  void remove(const std::string& uri);
  // Replaces a document's findings; returns false when no document is stored under the uri.
  bool set_findings(const std::string& uri, std::vector<DocumentFinding> findings);
  // Builds the quick fixes of a document's findings; an empty array for an unknown uri.
  nlohmann::json code_actions(const std::string& uri) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Document> documents_;
};

// How a languageId is analysed.
struct DocumentLanguage {
  Ecosystem ecosystem;
  NameSet (*extract)(std::string_view text);
  bool alias_search;  // also look for the import names of a PyPI distribution
};

// Selects extractor and ecosystem by exact languageId; nothing for other languages.
std::optional<DocumentLanguage> document_language(std::string_view language_id);

// Returns the diagnostic code of a verdict ("known-malicious").
std::string_view diagnostic_code(Verdict verdict);

// Returns the import name of the first remaining alias row whose distribution equals `name`
// (ASCII case-insensitively) and advances `rows` past it; nothing once no row matches.
std::optional<std::string_view> lookup_ignore_case(std::span<const PythonImportAlias>& rows,
                                                   std::string_view name);

// Counts the UTF-16 code units of a UTF-8 text.
std::uint32_t utf16_length(std::string_view text);

// Finds where a package name first stands in a text: the name itself, else (with alias
// search) its import names in table order; nothing when none occurs.
std::optional<Range> locate_package(std::string_view text, std::string_view name,
                                    bool alias_search);

// Inserts {"line", "character"} under `key` of a JSON object being built.
void position_field(nlohmann::json& object, std::string_view key, std::uint32_t line,
                    std::uint32_t character);

// Returns the JSON form of a range: {"end": ..., "start": ...}.
nlohmann::json range_value(const Range& range);

// Returns the diagnostic text of a verdict, with the first fix as "Did you mean".
std::string diagnostic_message(const VerdictBundle& bundle);

// Builds the diagnostic of a verdict that is not Allow, pointing at `range`.
nlohmann::json diagnostic_value(const VerdictBundle& bundle, const Range& range);

// Builds one quick fix per fix of each finding, grouped by finding, for the document `uri`.
nlohmann::json code_actions_for(std::span<const DocumentFinding> findings, std::string_view uri);

// What one analysis found: diagnostics and findings, in verdict order.
struct DocumentAnalysis {
  std::vector<nlohmann::json> diagnostics;
  std::vector<DocumentFinding> findings;
};

// Turns the verdicts of a document's names into diagnostics and findings; verdicts that are
// Allow or that cannot be located in the text yield nothing.
DocumentAnalysis analyze_verdicts(std::string_view text, bool alias_search,
                                  std::vector<VerdictBundle> verdicts);

// Stores a document under its uri with no findings, replacing any earlier one.
void store_document(LspServer& server, std::string uri, std::string language_id, std::string text);

// Analyses the stored document of `uri`, keeps its findings and publishes its diagnostics;
// does nothing for an unknown uri. Fails only when the notification cannot be written.
Status analyze_and_publish(LspServer& server, LspWriter& writer, const std::string& uri);

// Writes the publishDiagnostics notification for a document (no "version").
Status publish_diagnostics(LspWriter& writer, std::string_view uri,
                           std::vector<nlohmann::json> diagnostics);

}  // namespace tarnwick
