#pragma once
// Times `rg --files --hidden` on a tree, the baseline that the walk and scan benchmarks are
// measured against: a listing of the same tree under the same ignore rules.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace tarnwick::bench {

inline constexpr const char* kRipgrep = "/usr/bin/rg";

// Tells whether ripgrep is installed where the benchmarks look for it.
inline bool have_ripgrep() {
  return ::access(kRipgrep, X_OK) == 0;
}

// Returns the seconds elapsed since `start`.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs ripgrep's listing of `root` with `home` as HOME and drains its output from a pipe, as a
// caller reading the list would; returns the wall time in seconds.
inline double rg_files_seconds(const std::string& root, const std::string& home, bool one_thread) {
  std::vector<std::string> args = {"rg", "--files", "--hidden"};
  if (one_thread) args.push_back("-j1");
  args.push_back(root);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string home_var = "HOME=" + home;
  std::string xdg_var = "XDG_CONFIG_HOME=" + home + "/.config";
  char* envp[] = {home_var.data(), xdg_var.data(), nullptr};

  const auto start = std::chrono::steady_clock::now();
  int fds[2];
  if (::pipe(fds) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, kRipgrep, &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  if (rc == 0) ::waitpid(pid, nullptr, 0);
  benchmark::DoNotOptimize(out.data());
  return seconds_since(start);
}

}  // namespace tarnwick::bench
