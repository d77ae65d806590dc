/*
 * Joins the contexts outermost first, each followed by ": ", then the root message.
 */
#include "core/util/error.hpp"

namespace tarnwick {

std::string Error::text() const {
  std::string out;
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
    out += *it;
    out += ": ";
  }
  out += root_;
  return out;
}

}  // namespace tarnwick
