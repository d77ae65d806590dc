#pragma once
// Runs a program with arguments, extra environment and standard input; captures both outputs.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct ProcessResult {
  std::string out;
  std::string err;
  int code = -1;  // exit status, or 128 + signal
};

struct ProcessOptions {
  std::map<std::string, std::string> env;  // set (or replace) these variables
  std::vector<std::string> unset;          // remove these variables
  std::string input;                       // standard input
  std::optional<std::string> cwd;          // working directory
  bool terminal = false;                   // standard input is a terminal, `input` typed on it
  bool stdout_unread = false;              // stdout is a pipe whose read end is already closed
};

// Runs `argv[0]` with the rest as arguments and waits for it.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Makes a fresh empty directory under the system's temporary directory.
std::string make_temp_dir();

// Writes a file, creating its parent directories.
void write_file(const std::string& path, const std::string& content);

// Reads a whole file, or "" when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace tarnwick::testing
