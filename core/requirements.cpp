/*
 * Collects package names from requirements text. Each line loses its '#' comment and surrounding
 * white space. Lines that are empty, options, paths, URLs, "git+" or "file:" references are
 * skipped, and pip_package_name picks the name from what remains.
 */
#include "core/requirements.hpp"

#include "core/install_args.hpp"
#include "core/util/file.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

bool names_no_package(std::string_view line) {
  return line.empty() || line.starts_with('-') || is_path_or_url(line) ||
         line.starts_with("git+") || line.starts_with("file:");
}

}  // namespace

void add_requirement_names(std::string_view text, NameSet& names) {
  for_each_line(text, [&](std::string_view line) {
    line = trim_white_space(before_first(line, '#'));
    if (names_no_package(line)) return;
    if (auto name = pip_package_name(line)) names.insert(std::move(*name));
  });
}

NameSet parse_requirements(std::string_view text) {
  NameSet names;
  add_requirement_names(text, names);
  return names;
}

Result<NameSet> read_requirements_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) return std::unexpected(text.error());
  // UTF-8 is checked on the whole file before any line is parsed, so bad input fails as a whole
  // instead of giving partial names.
  if (!is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  return parse_requirements(*text);
}

}  // namespace tarnwick
