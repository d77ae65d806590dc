// Whole-process cost of `tarnwick hook check`, the command an agent starts before every tool
// call. Each iteration starts a trivial C program and then tarnwick, both with standard input
// from the same event file; "ratio" is the median tarnwick time over the median trivial time,
// so a busy machine moves both alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/cache.hpp"
#include "core/lookup.hpp"
#include "support/fake_registry.hpp"
#include "support/process.hpp"

extern char** environ;

namespace tarnwick {
namespace {

// A scratch home with an event file; removed at the end of the benchmark.
struct Scene {
  std::string home = testing::make_temp_dir();
  std::string event = home + "/event.json";
  std::map<std::string, std::string> env{{"HOME", home},
                                         {"XDG_CACHE_HOME", home + "/cache"},
                                         {"HTTPS_PROXY", "http://127.0.0.1:1"},
                                         {"https_proxy", "http://127.0.0.1:1"}};
  ~Scene() { std::filesystem::remove_all(home); }
};

std::vector<std::string> environment(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    if (auto eq = kv.find('='); eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const char* name : {"TARNWICK_DB", "NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy"}) {
    all.erase(name);
  }
  for (const auto& [k, v] : overrides) all[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

// Starts argv in `cwd` with standard input from `input`, output discarded; returns the wall
// time until it has been reaped, in seconds, or a negative value when it fails.
double timed_run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& input, const std::string& cwd) {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 0;
  const bool ok = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0 &&
                  waitpid(pid, &status, 0) == pid && WIFEXITED(status);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return ok ? std::chrono::duration<double>(end - start).count() : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Times the hook on the scene's event against the trivial program, after checking once that
// the hook answers `expected`.
void run_hook_bench(benchmark::State& state, const Scene& scene, const std::string& expected) {
  const std::vector<std::string> hook{TARNWICK_BINARY, "hook", "check"};
  const std::vector<std::string> env = environment(scene.env);
  testing::ProcessResult first = testing::run_process(
      hook, {.env = scene.env, .input = testing::read_file(scene.event), .cwd = scene.home});
  if (first.out != expected) {
    state.SkipWithError(("unexpected answer: " + first.out + first.err).c_str());
    return;
  }
  std::vector<double> trivial_times, hook_times;
  for (auto _ : state) {
    const double t = timed_run({TARNWICK_TRIVIAL_PROCESS}, env, scene.event, scene.home);
    const double h = timed_run(hook, env, scene.event, scene.home);
    if (t < 0 || h < 0) {
      state.SkipWithError("a process failed to start or ended abnormally");
      return;
    }
    trivial_times.push_back(t);
    hook_times.push_back(h);
    state.SetIterationTime(h);
  }
  const double trivial = median(trivial_times), hooked = median(hook_times);
  state.counters["trivial_ms"] = trivial * 1e3;
  state.counters["hook_ms"] = hooked * 1e3;
  state.counters["ratio"] = hooked / trivial;
}

// A tool that is not gated: parse, build the look-up context, answer.
void BM_HookReadEvent(benchmark::State& state) {
  Scene scene;
  testing::write_file(scene.event, R"({"tool_name":"Read","tool_input":{"file_path":"a.txt"}})");
  run_hook_bench(state, scene, "{\"reason\":\"tarnwick: tool not gated\"}\n");
}

// A shell command without an installer: split, tokenise, no batch.
void BM_HookBashLs(benchmark::State& state) {
  Scene scene;
  testing::write_file(scene.event, R"({"tool_name":"Bash","tool_input":{"command":"ls -la"}})");
  run_hook_bench(state, scene, "{\"reason\":\"Tarnwick cleared 0 package(s)\"}\n");
}

// An install answered by a fresh cache row, written by one look-up against a local registry.
void BM_HookPipInstallCached(benchmark::State& state) {
  Scene scene;
  {
    testing::FakeRegistry registry;
    registry.answer("/pypi/requests/json",
                    testing::json_answer(testing::pypi_document(
                        "2011-02-14T00:00:00Z", "https://github.com/psf/requests")));
    auto cache = open_cache_at(scene.home + "/cache/tarnwick/cache.db");
    if (!cache) {
      state.SkipWithError(cache.error().text().c_str());
      return;
    }
    auto seeded =
        lookup_package(testing::fake_lookup(registry, *cache), Ecosystem::Pypi, "requests");
    if (!seeded) {
      state.SkipWithError(seeded.error().text().c_str());
      return;
    }
  }
  testing::write_file(scene.event,
                      R"({"tool_name":"Bash","tool_input":{"command":"pip install requests"}})");
  run_hook_bench(state, scene, "{\"reason\":\"Tarnwick cleared 1 package(s)\"}\n");
}

BENCHMARK(BM_HookReadEvent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(101);
BENCHMARK(BM_HookBashLs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(101);
BENCHMARK(BM_HookPipInstallCached)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(101);

}  // namespace
}  // namespace tarnwick
