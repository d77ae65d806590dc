/*
 * Runs a child program in a fresh temporary directory and returns its outputs and exit code.
 * Standard input, standard output and standard error are files in that directory. Standard input
 * can instead be a pseudo-terminal, and standard output can instead be a pipe whose read end is
 * closed. The child's environment is the parent's, with the listed names removed and the given
 * ones set. The parent waits for the child to exit, then reads both output files and removes the
 * directory.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The parent's environment, copied as the starting point for the child's.
extern char** environ;

namespace tarnwick::testing {

namespace fs = std::filesystem;

// mkdtemp replaces the trailing XXXXXX in place, which is why the template is a writable string.
std::string make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "tarnwick-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// Parents are created first so nested paths open; binary mode keeps bytes such as "\r\n"
// unchanged.
void write_file(const std::string& path, const std::string& content) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << content;
}

// If the file does not open, nothing is streamed and the result is empty.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  std::string dir = make_temp_dir();
  std::string in_path = dir + "/stdin", out_path = dir + "/stdout", err_path = dir + "/stderr";
  write_file(in_path, options.input);

  // A sorted map drops entries without '='. Removals run before additions, so a name that is both
  // unset and set ends up set.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& name : options.unset) env.erase(name);
  for (const auto& [k, v] : options.env) env[k] = v;
  // The strings are built before the fork so the child only needs to take pointers to them.
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);

  int master = -1;
  std::string terminal_path;
  // The terminal's device path replaces the stdin file, so the child opens the terminal as its
  // standard input.
  if (options.terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    terminal_path = ptsname(master);
    in_path = terminal_path;
  }
  // With no reader left before the child starts, its first write to stdout fails (EPIPE).
  int unread[2] = {-1, -1};
  if (options.stdout_unread) {
    if (pipe(unread) != 0) throw std::runtime_error("pipe failed");
    close(unread[0]);
  }

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.terminal) setsid();  // the terminal opened next becomes the controlling one
    int in = open(in_path.c_str(), options.terminal ? O_RDWR : O_RDONLY);
    int out = options.stdout_unread ? unread[1]
                                    : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // A failed chdir exits with 127, the same code as a failed exec.
    if (options.cwd && chdir(options.cwd->c_str()) != 0) _exit(127);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    // execve does not search PATH, so argv[0] must be a path to the program.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent drops its copy of the write end so that only the child holds the pipe.
  if (options.stdout_unread) close(unread[1]);
  if (options.terminal) {
    // Typed ahead: the terminal holds the bytes until the program reads them.
    if (write(master, options.input.data(), options.input.size()) < 0) {
      throw std::runtime_error("writing to the pseudo-terminal failed");
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The master side stays open until the child exits, so typed-ahead bytes are still there when it
  // reads.
  if (master >= 0) close(master);
  ProcessResult r;
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  // A child killed by signal 9 reports code 137.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  fs::remove_all(dir);
  return r;
}

}  // namespace tarnwick::testing
