#!/usr/bin/env bash
# Whole-process start-up cost of tarnwick, as median wall-time ratios against a trivial C
# program built on the spot: what an agent pays for every hook call before any real work.
#
#   bench/startup.sh [path/to/tarnwick]     (default build/release/cli/tarnwick)
#   ROUNDS=5 RUNS=60 WARMUP=10 bench/startup.sh   (the defaults)
#   JSON=out.json bench/startup.sh                (keep hyperfine's raw results, out-N.json)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tarnwick=$(realpath "${1:-$here/../build/release/cli/tarnwick}")
rounds=${ROUNDS:-5}
runs=${RUNS:-60}
warmup=${WARMUP:-10}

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

# On a shared machine load comes in bursts; short rounds, each with its own baseline, keep a
# burst from landing on one command only. The ratio shown is the median of the round ratios.
: >"$scratch/rounds"
for ((round = 1; round <= rounds; round++)); do
  json=$scratch/round-$round.json
  hyperfine --shell=none --ignore-failure --style none --warmup "$warmup" --runs "$runs" \
    --export-json "$json" "${commands[@]}" >/dev/null 2>"$scratch/hyperfine.err" || {
    cat "$scratch/hyperfine.err" >&2
    exit 1
  }
  [[ -n ${JSON:-} ]] && cp "$json" "${JSON%.json}-$round.json"
  # hyperfine writes one "median" field per command, in command order.
  mapfile -t medians < <(sed -n 's/^ *"median": *\([0-9.eE+-]*\),*$/\1/p' "$json")
  [[ ${#medians[@]} -eq ${#commands[@]} ]] || { echo "startup.sh: cannot read $json" >&2; exit 1; }
  for i in "${!commands[@]}"; do echo "$i ${medians[$i]} ${medians[0]}"; done >>"$scratch/rounds"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "shared objects mapped at start-up: $(ldd "$tarnwick" | grep -c '=>')"
echo "median of $rounds rounds of $runs runs each (after $warmup warm-up runs per command)"
for i in "${!commands[@]}"; do
  t=$(awk -v i="$i" '$1 == i { print $2 }' "$scratch/rounds" | median)
  ratio=$(awk -v i="$i" '$1 == i { print $2 / $3 }' "$scratch/rounds" | median)
  awk -v name="${names[$i]}" -v t="$t" -v r="$ratio" \
    'BEGIN { printf "  %-28s %8.2f ms  %6.2fx\n", name, t * 1000, r }'
done
