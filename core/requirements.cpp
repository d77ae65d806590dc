#include "core/requirements.hpp"

#include "core/install_args.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

bool names_no_package(std::string_view line) {
  return line.empty() || line.starts_with('-') || is_path_or_url(line) ||
         line.starts_with("git+") || line.starts_with("file:");
}

}  // namespace

void add_requirement_names(std::string_view text, NameSet& names) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The "\r" of a "\r\n" line end is white space and goes with the trimming.
    line = trim_white_space(before_first(line, '#'));
    if (names_no_package(line)) continue;
    if (auto name = pip_package_name(line)) names.insert(std::move(*name));
  }
}

NameSet parse_requirements(std::string_view text) {
  NameSet names;
  add_requirement_names(text, names);
  return names;
}

}  // namespace tarnwick
