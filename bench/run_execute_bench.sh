#!/usr/bin/env bash
# Builds the execute benchmark optimised and runs it against the test server.
#   bench/run_execute_bench.sh [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ -z "${VDB_TEST_MYSQL_HOST:-}" ]]; then
  eval "$("$root/scripts/testdb" env)"
fi
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DVDB_BUILD_SHELL=OFF -DVDB_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-bench" -j8 --target execute_bench >/dev/null
"$root/build-bench/bench/execute_bench" "${1:-7}"
