// Walks a generated 60 000-file project (".gitignore"s at several levels, a node_modules and a
// .venv) and compares the wall time with `rg --files --hidden` listing the same tree.
// The ratio counters are walk time over ripgrep time: "ratio_j1" against ripgrep on one
// thread (as the walker runs), "ratio" against ripgrep with its default threads. Both sides
// produce the listing: the walker appends every path to a buffer, ripgrep prints them.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/util/walk.hpp"
#include "ripgrep.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using tarnwick::bench::rg_files_seconds;
using tarnwick::bench::seconds_since;
using tarnwick::testing::make_temp_dir;

void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// Builds `count` directories of `per_dir` files under `dir`.
void fill(const fs::path& dir, int count, int per_dir, const char* ext) {
  for (int d = 0; d < count; ++d) {
    const fs::path sub = dir / std::string("d").append(std::to_string(d));
    fs::create_directories(sub);
    for (int f = 0; f < per_dir; ++f)
      std::ofstream(sub / std::string("file_").append(std::to_string(f)).append(ext)) << "x\n";
  }
}

// The two trees, built once: the same files inside and outside a repository.
class Trees {
 public:
  Trees() : base_(make_temp_dir()) {
    build(base_ / "repo", true);
    build(base_ / "plain", false);
    write(base_ / "home/.gitconfig", "");
    // Warm the caches so the first benchmark is not the one paying for them.
    for (bool in_repo : {true, false}) {
      std::size_t entries = 0;
      tarnwick::walk_files(
          root(in_repo), [&](const tarnwick::WalkEntry&) { ++entries; }, {},
          tarnwick::WalkOptions{{home(), home() + "/.config"}});
    }
  }
  ~Trees() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  std::string root(bool in_repo) const { return (base_ / (in_repo ? "repo" : "plain")).native(); }
  std::string home() const { return (base_ / "home").native(); }

 private:
  static void build(const fs::path& root, bool in_repo) {
    if (in_repo) write(root / ".git/HEAD", "ref: refs/heads/main\n");
    write(root / ".gitignore", "node_modules/\n.venv/\nbuild/\n*.pyc\n__pycache__/\n*.log\n");
    fill(root / "src", 200, 100, ".py");           // 20 000 walked
    fill(root / "web", 50, 100, ".ts");            // 5 000 walked
    fill(root / "node_modules", 150, 100, ".js");  // 15 000 ignored in the repo
    fill(root / ".venv/lib/python3.11/site-packages", 100, 100, ".py");  // 10 000
    fill(root / "build", 50, 100, ".o");                                 // 5 000
    fill(root / "src/d7/__pycache__", 50, 100, ".pyc");                  // 5 000
    for (int d = 0; d < 200; d += 10)
      write(root / "src" / std::string("d").append(std::to_string(d)) / ".gitignore",
            "*.tmp\n!keep.tmp\n/file_1*\n");
  }

  fs::path base_;
};

const Trees& trees() {
  static const Trees t;
  return t;
}

double walk_once(const std::string& root, const tarnwick::WalkOptions& options,
                 std::size_t& entries) {
  const auto start = std::chrono::steady_clock::now();
  std::string listing;
  entries = 0;
  tarnwick::walk_files(
      root,
      [&](const tarnwick::WalkEntry& e) {
        listing.append(e.path_text);
        listing.push_back('\n');
        ++entries;
      },
      {}, options);
  benchmark::DoNotOptimize(listing.data());
  return seconds_since(start);
}

void BM_WalkFiles(benchmark::State& state) {
  const bool in_repo = state.range(0) != 0;
  const std::string root = trees().root(in_repo);
  tarnwick::WalkOptions options{{trees().home(), trees().home() + "/.config"}};
  std::size_t entries = 0;
  for (auto _ : state) walk_once(root, options, entries);
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_WalkFiles)->ArgName("in_repo")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_WalkVsRipgrep(benchmark::State& state) {
  if (!tarnwick::bench::have_ripgrep()) {
    state.SkipWithError("ripgrep is not installed");
    return;
  }
  const bool in_repo = state.range(0) != 0;
  const std::string root = trees().root(in_repo);
  tarnwick::WalkOptions options{{trees().home(), trees().home() + "/.config"}};
  double walk = 0, rg1 = 0, rgn = 0;
  std::size_t entries = 0;
  for (auto _ : state) {
    const double w = walk_once(root, options, entries);
    walk += w;
    rg1 += rg_files_seconds(root, trees().home(), true);
    rgn += rg_files_seconds(root, trees().home(), false);
    state.SetIterationTime(w);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["rg_j1_ms"] = rg1 * 1000 / static_cast<double>(state.iterations());
  state.counters["rg_ms"] = rgn * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio_j1"] = walk / rg1;
  state.counters["ratio"] = walk / rgn;
}
BENCHMARK(BM_WalkVsRipgrep)
    ->ArgName("in_repo")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
