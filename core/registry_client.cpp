/*
 * Builds request path segments and turns one registry's HTTP answer into a package record. A
 * look-up appends names with append_path_segment, sends its request, then passes the outcome to
 * read_registry_answer with that registry's AnswerRules and payload reader. That function checks
 * for a transport failure first, then the absent statuses, then the 2xx range, and reads the body
 * only after all three pass.
 */
#include "core/registry_client.hpp"

#include <algorithm>

namespace tarnwick {

bool is_unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void append_percent_byte(std::string& out, unsigned char byte) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += '%';
  // High nibble first, then low nibble: byte 0x2F is written as "%2F".
  out += hex[byte >> 4];
  out += hex[byte & 0xF];
}

void append_path_segment(std::string& out, std::string_view text) {
  // "." and ".." would be resolved away by the URL parser and ask for another document.
  const bool dots_only = text == "." || text == "..";
  for (char c : text) {
    // In a segment that is exactly "." or "..", every byte is encoded, so ".." becomes "%2E%2E"
    // and the URL parser cannot resolve it away.
    if (is_unreserved(c) && !dots_only) {
      out += c;
    } else {
      append_percent_byte(out, static_cast<unsigned char>(c));
    }
  }
}

PackageRecord absent_record(std::string_view name, Ecosystem ecosystem) {
  PackageRecord record;
  record.name = std::string(name);
  record.ecosystem = ecosystem;
  record.exists = false;
  return record;
}

Result<PackageRecord> read_registry_answer(const AnswerRules& rules, std::string_view name,
                                           const HttpRequest& request, HttpResult answer,
                                           PayloadReader read_payload) {
  if (!answer) {
    Error error = std::move(answer.error().error);
    // A body-stage failure gets the payload context when the rules give one. Every other transport
    // failure, or a body failure without a context, names the requested URL.
    if (answer.error().stage == HttpStage::Body && !rules.payload_context.empty()) {
      return fail(std::move(error).add_context(std::string(rules.payload_context)));
    }
    return fail(std::move(error).add_context("requesting " + request.url));
  }
  const int status = answer->status;
  // Absent statuses are checked before the 2xx range, so any listed status yields an absent record
  // even if it lies inside 2xx.
  if (std::find(rules.absent.begin(), rules.absent.end(), status) != rules.absent.end()) {
    return absent_record(name, rules.ecosystem);
  }
  if (status < 200 || status > 299) {
    std::string message(rules.registry);
    message += " returned unexpected status ";
    message += status_text(status);
    message += " for ";
    message += name;
    return fail(std::move(message));
  }
  return with_context(read_payload(name, answer->body), rules.payload_context);
}

}  // namespace tarnwick
