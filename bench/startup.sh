#!/usr/bin/env bash
# Whole-process start-up cost of tarnwick, as median wall-time ratios against a trivial C
# program built on the spot: what an agent pays for every hook call before any real work.
#
#   bench/startup.sh [path/to/tarnwick]     (default build/release/cli/tarnwick)
#   RUNS=500 WARMUP=20 bench/startup.sh     (defaults 300 and 20)
#   JSON=out.json bench/startup.sh          (keep hyperfine's raw results)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tarnwick=$(realpath "${1:-$here/../build/release/cli/tarnwick}")
runs=${RUNS:-300}
warmup=${WARMUP:-20}

[[ -x $tarnwick ]] || { echo "startup.sh: no tarnwick binary at $tarnwick (build first)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "startup.sh: needs hyperfine (Debian package)" >&2; exit 1; }
command -v cc >/dev/null || { echo "startup.sh: needs a C compiler (cc)" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'int main(void) { return 0; }\n' >"$scratch/trivial.c"
cc -O2 -o "$scratch/trivial" "$scratch/trivial.c"

# A scratch home and cache, and a working directory without a morvik-db entry.
mkdir -p "$scratch/home" "$scratch/work"
export HOME=$scratch/home XDG_CACHE_HOME=$scratch/cache
unset TARNWICK_DB
cd "$scratch/work"

# The check exits 2 (block); make sure it does the real work before timing it.
for cache_flag in --no-cache ""; do
  set +e
  out=$("$tarnwick" $cache_flag check huggingface-cli --offline)
  code=$?
  set -e
  if [[ $code -ne 2 || $out != *"SQUATTED     huggingface-cli"* ]]; then
    echo "startup.sh: unexpected check result (exit $code):" >&2
    echo "$out" >&2
    exit 1
  fi
done
[[ -f $XDG_CACHE_HOME/tarnwick/cache.db ]] || { echo "startup.sh: no cache file" >&2; exit 1; }

names=("trivial C program" "tarnwick --version" "check --no-cache --offline" "check --offline (cache)")
commands=(
  "$scratch/trivial"
  "$tarnwick --version"
  "$tarnwick --no-cache check huggingface-cli --offline"
  "$tarnwick check huggingface-cli --offline"
)

json=${JSON:-$scratch/startup.json}
hyperfine --shell=none --ignore-failure --style none --warmup "$warmup" --runs "$runs" \
  --export-json "$json" "${commands[@]}" >/dev/null 2>"$scratch/hyperfine.err" || {
  cat "$scratch/hyperfine.err" >&2
  exit 1
}

# hyperfine writes one "median" field per command, in command order.
mapfile -t medians < <(sed -n 's/^ *"median": *\([0-9.eE+-]*\),*$/\1/p' "$json")
[[ ${#medians[@]} -eq ${#commands[@]} ]] || { echo "startup.sh: cannot read $json" >&2; exit 1; }

echo "shared objects mapped at start-up: $(ldd "$tarnwick" | grep -c '=>')"
echo "median wall time over $runs runs (after $warmup warm-up runs)"
for i in "${!commands[@]}"; do
  awk -v name="${names[$i]}" -v t="${medians[$i]}" -v base="${medians[0]}" \
    'BEGIN { printf "  %-28s %8.2f ms  %6.2fx\n", name, t * 1000, t / base }'
done
