#!/usr/bin/env bash
# Installs the SARIF 2.1.0 validators that the SARIF writer's schema test runs, from npm:
# Microsoft's SARIF multitool (a self-contained Linux build; it ships the 2.1.0 schema) and
# ajv-cli, which checks a log against that schema. Without them the test skips itself.
# Idempotent; the directory defaults to the one the test looks in.
set -euo pipefail

dir="${1:-${TARNWICK_SARIF_VALIDATOR_DIR:-/opt/sarif-multitool}}"
multitool="$dir/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool"

if [ -x "$multitool" ] && [ -x "$dir/node_modules/.bin/ajv" ]; then
  exit 0
fi

mkdir -p "$dir"
cd "$dir"
[ -f package.json ] || echo '{"private": true}' > package.json
npm install --no-audit --no-fund --no-save \
  @microsoft/sarif-multitool-linux@5.7.0 ajv-cli@5.0.0 ajv-formats@3.0.1
# npm may skip the package's own install script, which only marks the tool executable.
chmod u+x "$multitool"
