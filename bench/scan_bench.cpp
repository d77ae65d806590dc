// Scans a generated project of about 57 000 files (Python and TypeScript sources with realistic
// imports, manifests of every kind, ".gitignore"s at several levels, a node_modules, a .venv,
// build output and caches) and compares the wall time of `scan_project` with
// `rg --files --hidden` listing the same tree. The scan reads and parses every recognised file
// while ripgrep only lists names, so the ratio is the price of the extraction on top of a walk.
// Counters: "ratio_j1" is scan time over ripgrep on one thread (as the scan runs), "ratio" over
// ripgrep with its default threads, "read_ratio" the walk plus reading every recognised file
// (no extraction) over ripgrep on one thread, to tell file I/O from parsing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/scan.hpp"
#include "core/util/file.hpp"
#include "ripgrep.hpp"
#include "support/process.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using bench::rg_files_seconds;
using bench::seconds_since;

// Import names for generated Python; several, such as yaml, PIL, cv2 and sklearn, differ from the
// names they are installed under.
const char* const kPyPackages[] = {
    "requests", "numpy", "pandas",     "flask",   "django", "yaml",        "sqlalchemy", "pydantic",
    "httpx",    "boto3", "click",      "jinja2",  "pytest", "attr",        "dateutil",   "redis",
    "celery",   "scipy", "matplotlib", "sklearn", "torch",  "fastapi",     "uvicorn",    "aiohttp",
    "bs4",      "lxml",  "psycopg2",   "PIL",     "cv2",    "tenacity",    "structlog",  "orjson",
    "rich",     "typer", "grpc",       "google",  "jwt",    "cryptography"};
// Standard-library modules; every Python source imports four, repeats allowed.
const char* const kStdlib[] = {"os",        "sys",      "json",    "logging",     "re",
                               "time",      "datetime", "pathlib", "collections", "itertools",
                               "functools", "typing",   "asyncio", "subprocess",  "dataclasses"};
// Includes scoped names of the form @scope/name.
const char* const kNpmPackages[] = {"react",
                                    "react-dom",
                                    "axios",
                                    "lodash",
                                    "express",
                                    "@babel/core",
                                    "@types/node",
                                    "zod",
                                    "date-fns",
                                    "chalk",
                                    "uuid",
                                    "dotenv",
                                    "@tanstack/react-query",
                                    "vue",
                                    "rxjs",
                                    "immer",
                                    "yup",
                                    "classnames",
                                    "@emotion/react",
                                    "next",
                                    "webpack",
                                    "jest",
                                    "vitest",
                                    "prettier"};

// N is deduced from the array, so pools can grow without changes here; a draw picks rng() % N.
template <std::size_t N>
const char* pick(std::mt19937& rng, const char* const (&pool)[N]) {
  return pool[rng() % N];
}

// Writes a module of about 2 KiB: a docstring, stdlib and third-party imports (some guarded,
// some relative), then classes and functions that call into them.
std::string python_source(std::mt19937& rng, int id) {
  // The id in the docstring makes each module's text distinct.
  std::string s = "\"\"\"Service module " + std::to_string(id) + ".\"\"\"\n";
  s += "from __future__ import annotations\n\n";
  for (int i = 0; i < 4; ++i) s += std::string("import ") + pick(rng, kStdlib) + "\n";
  s += "from typing import Any, Optional\n\n";
  // 2 + rng() % 4 gives between 2 and 5 third-party imports.
  for (int i = 0, n = 2 + static_cast<int>(rng() % 4); i < n; ++i)
    s += std::string("import ") + pick(rng, kPyPackages) + "\n";
  s += std::string("from ") + pick(rng, kPyPackages) + " import Client, errors\n";
  // Relative imports with one and two dots.
  s += "from .models import Record\nfrom ..util import helpers\n\n";
  // An import guarded by try/except ImportError.
  s += "try:\n    import ujson as fastjson\nexcept ImportError:  # pragma: no cover\n"
       "    fastjson = None\n\nlog = logging.getLogger(__name__)\n\n";
  // Three classes per module named Handler<id*10+c>: id 7 gives Handler70 to Handler72, so names
  // stay unique across modules.
  for (int c = 0; c < 3; ++c) {
    const std::string n = std::to_string(id * 10 + c);
    s += "\nclass Handler" + n + ":\n    \"\"\"Fetches and caches records.\"\"\"\n\n";
    s += "    def __init__(self, client: Any, retries: int = 3) -> None:\n"
         "        self.client = client\n        self.retries = retries\n"
         "        self.cache: dict[str, Any] = {}\n\n";
    s += "    def fetch(self, key: str) -> Optional[Record]:\n"
         "        if key in self.cache:\n            return self.cache[key]\n"
         "        for attempt in range(self.retries):\n"
         "            resp = self.client.get(f\"/api/v1/items/{key}\", timeout=5)\n"
         "            if resp.status_code == 200:\n"
         "                self.cache[key] = Record(**resp.json())\n"
         "                return self.cache[key]\n"
         "            log.warning(\"attempt %d for %s failed\", attempt, key)\n"
         "        return None\n";
  }
  // A comment and a string that contain the word import without importing anything.
  s += "\n\ndef main(argv: list[str]) -> int:\n    # import nothing here: a comment\n"
       "    text = \"import fake_module_in_a_string\"\n    return len(argv) + len(text)\n";
  return s;
}

// Writes a TypeScript or JavaScript module of about 1.5 KiB with ES imports, a require, a
// dynamic import, relative imports and a component body.
std::string js_source(std::mt19937& rng, int id) {
  std::string s = "// Component " + std::to_string(id) + "\n";
  // The first import is a default import, later ones named, 2 to 5 in all.
  for (int i = 0, n = 2 + static_cast<int>(rng() % 4); i < n; ++i)
    s += std::string("import ") + (i == 0 ? "Default" : "{ thing" + std::to_string(i) + " }") +
         " from '" + pick(rng, kNpmPackages) + "';\n";
  // A type-only import and two relative imports.
  s += "import type { Props } from './types';\nimport { helper } from '../lib/helper';\n";
  s += std::string("const legacy = require('") + pick(rng, kNpmPackages) + "');\n\n";
  s += "export async function load" + std::to_string(id) + "(id: string): Promise<Props> {\n";
  s += std::string("  const mod = await import('") + pick(rng, kNpmPackages) + "');\n";
  // Twelve similar lines pad the body towards its size.
  for (int i = 0; i < 12; ++i)
    s += "  const value" + std::to_string(i) + " = helper(id, " + std::to_string(i) +
         ", { retries: 3, cache: true });\n";
  s += "  if (!mod) throw new Error(`cannot load ${id}`);\n"
       "  return { id, values: [value0, value1, value2], legacy: legacy.version };\n}\n\n"
       "export default function View({ items }: { items: string[] }) {\n"
       "  return items.map((item) => `<li key=\"${item}\">${item}</li>`).join('');\n}\n";
  return s;
}

// A comment, an -r include and 25 lines with a lower version bound.
std::string requirements(std::mt19937& rng) {
  std::string s = "# pinned\n-r base-requirements.txt\n";
  for (int i = 0; i < 25; ++i)
    s += std::string(pick(rng, kPyPackages)) + ">=1." + std::to_string(rng() % 20) + "\n";
  return s;
}

// Fifteen dependencies plus an optional-dependencies table.
std::string pyproject(std::mt19937& rng) {
  std::string s = "[project]\nname = \"service\"\nversion = \"0.1.0\"\ndependencies = [\n";
  for (int i = 0; i < 15; ++i) s += std::string("  \"") + pick(rng, kPyPackages) + ">=2\",\n";
  s += "]\n\n[project.optional-dependencies]\ndev = [\"pytest>=7\", \"ruff\"]\n";
  return s;
}

// Declares name, version and main, with no dependencies.
std::string package_json(const std::string& name) {
  return "{\n  \"name\": \"" + name +
         "\",\n  \"version\": \"1.0.0\",\n  \"main\": \"index.js\"\n}\n";
}

// Builds the tree in memory file by file; writing goes straight to disk.
class TreeWriter {
 public:
  // Holds the root, the last directory created and a count of files written.
  explicit TreeWriter(fs::path root) : root_(std::move(root)) {}
  void write(const fs::path& rel, const std::string& content) {
    const fs::path path = root_ / rel;
    // Files are written directory by directory, so create_directories runs only when the parent
    // changes.
    if (path.parent_path() != last_dir_) {
      fs::create_directories(path.parent_path());
      last_dir_ = path.parent_path();
    }
    // The temporary stream flushes and closes at the end of the statement, so no handle outlives
    // the write.
    std::ofstream(path, std::ios::binary) << content;
    ++files_;
  }
  std::size_t files() const { return files_; }

 private:
  fs::path root_;
  // Starts empty, so the first write always creates its directories.
  fs::path last_dir_;
  std::size_t files_ = 0;
};

std::string dir_name(const char* stem, int i) {
  return std::string(stem) + std::to_string(i);
}

// Seed 7 and the same draw order give both trees identical contents; writing .git/HEAD draws
// nothing. Counting every write: 28 root, tool and native files, 20 240 under src, 3 000 caches, 8
// 000 web sources, 12 900 in node_modules, 8 100 in .venv, 3 000 objects and 2 000 pages make 57
// 268, plus .git/HEAD in the repository.
void build_tree(const fs::path& root, bool in_repo) {
  std::mt19937 rng(7);
  TreeWriter w(root);
  // The only difference between the trees: it makes this root a repository.
  if (in_repo) w.write(".git/HEAD", "ref: refs/heads/main\n");
  // Root ignore rules that exclude node_modules, .venv, build, dist and the Python caches.
  w.write(".gitignore", "node_modules/\n.venv/\nbuild/\ndist/\n__pycache__/\n*.pyc\n*.log\n");
  w.write("requirements.txt", requirements(rng));
  w.write("requirements-dev.txt", requirements(rng));
  w.write("constraints.txt", requirements(rng));
  w.write("pyproject.toml", pyproject(rng));
  w.write("package.json", package_json("app"));
  w.write("tools/go.mod",
          "module example.com/tools\n\ngo 1.21\n\nrequire (\n\tgithub.com/spf13/cobra v1.8.0\n"
          "\tgolang.org/x/sync v0.6.0\n)\n");
  for (int i = 0; i < 20; ++i)
    w.write("tools/cmd/" + dir_name("main", i) + ".go",
            "package main\n\nimport (\n\t\"fmt\"\n\t\"github.com/spf13/cobra\"\n)\n\n"
            "func main() { fmt.Println(cobra.Command{}) }\n");
  w.write("native/Cargo.toml",
          "[package]\nname = \"native\"\n\n[dependencies]\nserde = { version = \"1\" }\n"
          "tokio = \"1\"\n");
  // Shared by the Python and JavaScript generators so every module gets a distinct id.
  int id = 0;
  // 20 000 Python sources, each package with its README and a requirements file.
  for (int d = 0; d < 200; ++d) {
    // 200 × 100 modules, the first of each being __init__.py.
    const fs::path dir = fs::path("src") / dir_name("pkg", d);
    for (int f = 0; f < 100; ++f)
      w.write(dir / (f == 0 ? std::string("__init__.py") : dir_name("mod_", f) + ".py"),
              python_source(rng, id++));
    // A README whose text has an import line but is not a source file.
    w.write(dir / "README.md", "# package\n\nimport requests  # not a source file\n");
    // Every tenth package, 20 in all, gets its own requirements file and a nested .gitignore with
    // a negation and an anchored pattern.
    if (d % 10 == 0) {
      w.write(dir / "requirements.txt", requirements(rng));
      w.write(dir / ".gitignore", "*.tmp\n!keep.tmp\n/mod_1*.log\n");
    }
  }
  // 3 000 compiled caches, ignored inside the repository.
  for (int d = 0; d < 30; ++d)
    for (int f = 0; f < 100; ++f)
      w.write(fs::path("src") / dir_name("pkg", d) / "__pycache__" /
                  (dir_name("mod_", f) + ".cpython-311.pyc"),
              std::string(512, '\x01'));
  // 8 000 TypeScript and JavaScript sources.
  static const char* const kJsExt[] = {".ts", ".tsx", ".js", ".mjs"};
  // The extension cycles with f % 4 through .ts, .tsx, .js and .mjs.
  for (int d = 0; d < 80; ++d)
    for (int f = 0; f < 100; ++f)
      w.write(fs::path("web/src") / dir_name("feature", d) / (dir_name("part", f) + kJsExt[f % 4]),
              js_source(rng, id++));
  // node_modules: 300 packages of 43 files each.
  for (int p = 0; p < 300; ++p) {
    // Each package: package.json, README.md, index.js and 40 files in lib, 43 in all, 12 900 over
    // 300 packages.
    const fs::path dir = fs::path("node_modules") / dir_name("dep-", p);
    w.write(dir / "package.json", package_json(dir_name("dep-", p)));
    w.write(dir / "README.md", "# dep\n");
    w.write(dir / "index.js", js_source(rng, id++));
    for (int f = 0; f < 40; ++f)
      w.write(dir / "lib" / (dir_name("m", f) + ".js"), js_source(rng, id++));
  }
  // .venv: 100 installed distributions of 80 modules each.
  for (int p = 0; p < 100; ++p) {
    // 80 modules and a METADATA file per distribution, 8 100 files.
    const fs::path dir = fs::path(".venv/lib/python3.11/site-packages") / dir_name("dist", p);
    for (int f = 0; f < 80; ++f)
      w.write(dir / (dir_name("mod_", f) + ".py"), python_source(rng, id++));
    w.write(fs::path(".venv/lib/python3.11/site-packages") / (dir_name("dist", p) + ".dist-info") /
                "METADATA",
            "Metadata-Version: 2.1\nName: dist\n");
  }
  // Build output and documentation, listed but never read.
  for (int d = 0; d < 30; ++d)
    for (int f = 0; f < 100; ++f)
      w.write(fs::path("build") / dir_name("obj", d) / (dir_name("unit", f) + ".o"),
              std::string(256, '\0'));
  // Markdown pages whose fenced code block contains an import line.
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 100; ++f)
      w.write(fs::path("docs") / dir_name("chapter", d) / (dir_name("page", f) + ".md"),
              "# Page\n\n```python\nimport requests\n```\n");
}

// The two trees, built once: the same files inside and outside a repository.
class Trees {
 public:
  // An empty .gitconfig is written under the scratch home that options() and ripgrep use as HOME;
  // one untimed scan of each tree then warms the file-system cache before any measurement.
  Trees() : base_(testing::make_temp_dir()) {
    build_tree(base_ / "repo", true);
    build_tree(base_ / "plain", false);
    testing::write_file((base_ / "home/.gitconfig").native(), "");
    for (bool in_repo : {true, false}) (void)scan_project(root(in_repo), options());
  }
  // Takes an error_code so a failed removal does not throw from the destructor.
  ~Trees() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  std::string root(bool in_repo) const { return (base_ / (in_repo ? "repo" : "plain")).native(); }
  std::string home() const { return (base_ / "home").native(); }
  // The same directories that rg_files_seconds gives ripgrep as HOME and XDG_CONFIG_HOME.
  WalkOptions options() const { return WalkOptions{{home(), home() + "/.config"}}; }

 private:
  fs::path base_;
};

// Built on first call and shared by every benchmark; the calls sit before the timing loops, so
// building about 57 000 files twice is never timed.
const Trees& trees() {
  static const Trees t;
  return t;
}

// Times scan_project alone; out keeps the last successful scan and is left as is on failure, while
// the time is returned either way.
double scan_once(const std::string& root, ProjectScan& out) {
  const auto start = std::chrono::steady_clock::now();
  auto scan = scan_project(root, trees().options());
  const double seconds = seconds_since(start);
  if (scan) out = std::move(*scan);
  return seconds;
}

// Walks and reads every file that the scan would parse, without parsing.
double read_once(const std::string& root) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t bytes = 0;
  walk_files(
      root,
      [&](const WalkEntry& e) {
        // Entries that are not regular files or whose names the classifier rejects return early;
        // files that cannot be read add nothing.
        if (!e.regular_file || !classify_file_name(e.name)) return;
        if (auto text = read_whole_file(e.path())) bytes += text->size();
      },
      {}, trees().options());
  // Keeps the byte count, and so the reads, from being optimised away.
  benchmark::DoNotOptimize(bytes);
  return seconds_since(start);
}

void BM_ScanProject(benchmark::State& state) {
  // Argument 1 selects the repository tree, 0 the plain one.
  const std::string root = trees().root(state.range(0) != 0);
  ProjectScan scan;
  for (auto _ : state) scan_once(root, scan);
  // Counters come from the last iteration's scan.
  state.counters["files_scanned"] = static_cast<double>(scan.files_scanned);
  state.counters["packages"] = static_cast<double>(scan.packages.size());
}
BENCHMARK(BM_ScanProject)->ArgName("in_repo")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Skipped with an error when ripgrep is missing at its fixed path.
void BM_ScanVsRipgrep(benchmark::State& state) {
  if (!bench::have_ripgrep()) {
    state.SkipWithError("ripgrep is not installed");
    return;
  }
  const std::string root = trees().root(state.range(0) != 0);
  double scan = 0, read = 0, rg1 = 0, rgn = 0;
  ProjectScan result;
  // Each iteration runs the scan, the read-only walk and two ripgrep listings in turn; only the
  // scan time is reported as the iteration time, the rest are summed for counters.
  for (auto _ : state) {
    const double s = scan_once(root, result);
    scan += s;
    read += read_once(root);
    rg1 += rg_files_seconds(root, trees().home(), true);
    rgn += rg_files_seconds(root, trees().home(), false);
    state.SetIterationTime(s);
  }
  // Averages over iterations: 5 iterations with rg1 summing to 2.0 s report rg_j1_ms = 400.
  const double n = static_cast<double>(state.iterations());
  state.counters["files_scanned"] = static_cast<double>(result.files_scanned);
  state.counters["read_ms"] = read * 1000 / n;
  state.counters["rg_j1_ms"] = rg1 * 1000 / n;
  state.counters["rg_ms"] = rgn * 1000 / n;
  // Ratios divide sums, so the iteration count cancels out.
  state.counters["read_ratio"] = read / rg1;
  state.counters["ratio_j1"] = scan / rg1;
  state.counters["ratio"] = scan / rgn;
}
// A fixed five iterations, since each one runs the scan, the read walk and ripgrep twice.
BENCHMARK(BM_ScanVsRipgrep)
    ->ArgName("in_repo")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick
