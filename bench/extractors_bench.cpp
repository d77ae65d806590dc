// Throughput of every extractor on 4 MiB inputs: blank lines, one minified line, realistic
// generated source, and runs of openers that never close. The hostile inputs should stay
// within a small factor of the realistic ones.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "core/cargo_imports.hpp"
#include "core/go_imports.hpp"
#include "core/jsimports.hpp"
#include "core/pyimports.hpp"
#include "core/pyproject.hpp"
#include "core/requirements.hpp"
#include "core/util/text.hpp"

namespace tarnwick {
namespace {

// 4 × 1 048 576 = 4 194 304 bytes; every input kind is cut to exactly this length, so throughputs
// compare across kinds.
constexpr std::size_t kSize = 4u << 20;

using Chunk = std::function<std::string(std::mt19937&)>;

// Repeats generated chunks up to exactly kSize bytes.
std::string fill(const Chunk& chunk) {
  // A fixed seed per call makes each input identical on every run.
  std::mt19937 rng(42);
  std::string out;
  // Spare room for the last chunk, which may pass kSize before the trim.
  out.reserve(kSize + 4096);
  while (out.size() < kSize) out += chunk(rng);
  // Drops the overshoot, so an input may end mid-line: a 300-byte chunk needs 13 982 repeats, 4
  // 194 600 bytes, and loses 296.
  out.resize(kSize);
  return out;
}

// Three draws give names such as "http-json417": two of the eight parts and a number below 1000.
std::string name(std::mt19937& rng) {
  static const char* parts[] = {"core", "http", "data", "fast", "py", "json", "async", "net"};
  return std::string(parts[rng() % 8]) + "-" + parts[rng() % 8] + std::to_string(rng() % 1000);
}

// One chunk: a pin with a comment, extras with a marker, an -r include, a --hash option and a
// blank line.
std::string realistic_requirements(std::mt19937& rng) {
  return name(rng) + "==1." + std::to_string(rng() % 20) + "  # pinned\n" + name(rng) +
         "[extra]>=2.0; python_version >= '3.8'\n-r other.txt\n--hash=sha256:0123abcd\n\n";
}

// Mixes [project], optional and Poetry dependencies with an unrelated [tool.black] table.
std::string realistic_pyproject(std::mt19937& rng) {
  return "[project]\nname = \"" + name(rng) + "\"\ndependencies = [\n  \"" + name(rng) +
         ">=1\",\n  '" + name(rng) + "[x]; python_version < \"3.11\"',\n]\n" +
         "[project.optional-dependencies]\ndev = [\"" + name(rng) + "\"]\n" +
         "[tool.poetry.dependencies]\npython = \"^3.10\"\n" + name(rng) +
         " = { version = \"^2\", extras = [\"a\"] }\n[tool.black]\nline-length = 100\n\n";
}

// Includes the word import inside a docstring and an import indented in a function body.
std::string realistic_python(std::mt19937& rng) {
  return "import os, sys\nfrom " + name(rng).substr(0, 4) +
         ".sub import thing\nimport numpy as np\n" +
         "\n\ndef handler(event):\n    \"\"\"Handle one event.\n\n    import nothing\n    "
         "\"\"\"\n" +
         "    value = event.get('key', \"default\")  # a comment\n    import requests\n" +
         "    return {'value': value, \"n\": len(sys.argv)}\n\n";
}

std::string realistic_js(std::mt19937& rng) {
  return "import React from 'react';\nimport { a, b } from '" + name(rng) + "/sub';\n" +
         "const x = require('" + name(rng) + "');\n/* block\n comment */\n" +
         "export function f(y) {\n  // line comment 'quoted'\n  return `${y} and ${x}` + "
         "\"s\";\n}\n" +
         "const lazy = () => import('" + name(rng) + "');\n\n";
}

std::string realistic_go(std::mt19937& rng) {
  return "package main\n\nimport (\n\t\"fmt\"\n\t\"net/http\"\n\tx \"github.com/o/" + name(rng) +
         "/v2/pkg\"\n\t\"example.com/" + name(rng) + "\"\n)\n\nimport \"os\"\n\n" +
         "func main() {\n\tfmt.Println(\"hello\", os.Args) // done\n" +
         "\thttp.ListenAndServe(\":8080\", nil)\n}\n\n";
}

std::string realistic_go_mod(std::mt19937& rng) {
  return "module example.com/app\n\ngo 1.22\n\nrequire (\n\tgithub.com/o/" + name(rng) +
         " v1.2.3\n\tgolang.org/x/" + name(rng) + " v0.1.0 // indirect\n)\n\nrequire example.com/" +
         name(rng) + " v2.0.0+incompatible\nreplace a.b/c => ../c\n\n";
}

// Covers a renamed dependency through its package key, a dotted workspace key and a
// [dependencies.sub] table.
std::string realistic_cargo(std::mt19937& rng) {
  return "[package]\nname = \"" + name(rng) + "\"\nversion = \"0.1.0\"\n\n[dependencies]\n" +
         name(rng) + " = \"1.0\"\n" + name(rng) +
         " = { version = \"1\", features = [\"derive\"] }\n" + "renamed = { package = \"" +
         name(rng) + "\", version = '2' } # note\n" + name(rng) + ".workspace = true\n\n" +
         "[dependencies.sub]\nversion = \"3\"\n\n[features]\ndefault = [\"std\"]\n\n";
}

struct Subject {
  const char* name;
  NameSet (*extract)(std::string_view);
  std::string (*realistic)(std::mt19937&);
  // Repeated to 4 MiB for the "openers" kind, so the extractor meets the same unfinished construct
  // throughout.
  const char* opener;  // repeated, never closed
};

const Subject kSubjects[] = {
    {"requirements", parse_requirements, realistic_requirements, "Name[extra"},
    {"pyproject", parse_pyproject, realistic_pyproject,
     "dependencies = ['a',\n  [tool.poetry.dependencies]\nk = 1\n"},
    {"pyimports", extract_python_imports, realistic_python, "import a, b, c as d, e\n'''x\n"},
    {"jsimports", extract_js_imports, realistic_js, "import x \xC3\xA9 from require( `"},
    {"go_imports", extract_go_imports, realistic_go, "import (\n\t\"a.b/c\" // x\n"},
    {"go_mod", parse_go_mod, realistic_go_mod, "require (\n\ta.b/c v1.0.0\n"},
    {"cargo_toml", parse_cargo_toml, realistic_cargo, "[dependencies]\na = [\nb = { c.\n"},
};

// Joins the lines into one, without the line comments that would swallow the rest of it.
std::string minified(std::string_view text) {
  std::string out;
  out.reserve(kSize + 4096);
  // Keeps text before the first "#" or "//"; std::min prefers a found position over npos, and with
  // neither found the whole line stays. "a==1  # pinned" appends "a==1  " and a space.
  for_each_line(text, [&](std::string_view line) {
    out.append(line.substr(0, std::min(line.find('#'), line.find("//")))).append(" ");
  });
  while (out.size() < kSize) out += out.substr(0, kSize - out.size());
  // The loop above appends a prefix of the text sized to what is missing, so each pass at most
  // doubles it; this then trims to exactly kSize.
  out.resize(kSize);
  return out;
}

// Only extract is timed; names keeps the last result's size as a counter.
void run(benchmark::State& state, const Subject& subject, const std::string& input) {
  std::size_t names = 0;
  for (auto _ : state) {
    NameSet result = subject.extract(input);
    names = result.size();
    benchmark::DoNotOptimize(result);
  }
  // E.g. 50 iterations × 4 194 304 = 209 715 200 bytes, which the library turns into a rate.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["names"] = static_cast<double>(names);
}

void register_all() {
  for (const Subject& s : kSubjects) {
    std::string realistic = fill([&](std::mt19937& rng) { return s.realistic(rng); });
    std::string inputs[][2] = {
        {"blank_lines", std::string(kSize, '\n')},
        {"minified_line", minified(realistic)},
        {"realistic", realistic},
        {"openers", fill([&](std::mt19937&) { return std::string(s.opener); })},
    };
    // text is copied into the lambda because inputs dies with this iteration; s points into the
    // static kSubjects and stays valid. 7 subjects × 4 kinds give 28 benchmarks such as
    // "go_mod/openers".
    for (auto& [kind, text] : inputs) {
      benchmark::RegisterBenchmark((std::string(s.name) + "/" + kind).c_str(),
                                   [&s, text](benchmark::State& st) { run(st, s, text); })
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// Runs register_all during static initialisation, before the benchmark main lists registrations;
// kSubjects, defined above, is ready by then.
const int kRegistered = (register_all(), 0);

}  // namespace
}  // namespace tarnwick
