#!/usr/bin/env bash
# Runs the page benchmark (the real program under Xvfb: Run and paging times,
# CPU of the idle program, the longest 16 ms-timer gap while results load, and
# memory before, at the peak, after the next run and after the tab closes) and,
# beside it, the mariadb command-line client on the same 200,000-row SELECT
# (time to output, peak memory).
#   bench/run_page_bench.sh [runs]
# Figures of CPU and time depend on what else the machine runs: say so.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ -z "${VDB_TEST_MYSQL_HOST:-}" ]]; then
  eval "$("$root/scripts/testdb" env)"
fi
build="${VDB_BUILD_DIR:-$root/build}"
cmake --build "$build" -j"${VDB_BUILD_JOBS:-4}" --target page_bench >/dev/null
VDB_BENCH_RUNS="${1:-5}" "$build/bench/page_bench"

# The peer: the same rows through the command-line client, into /dev/null.
db="bench_peer_$$"
cli=(mariadb --ssl -h "$VDB_TEST_MYSQL_HOST" -P "$VDB_TEST_MYSQL_PORT" -u "$VDB_TEST_MYSQL_USER" \
     "-p$VDB_TEST_MYSQL_PASSWORD")
"${cli[@]}" -e "CREATE DATABASE $db; CREATE TABLE $db.rows200k (a INT, b INT, c CHAR(120), d CHAR(60))
  CHARACTER SET utf8mb4; INSERT INTO $db.rows200k SELECT seq, seq * 7, RPAD(CONCAT('row ', seq, ' '), 120,
  'abcdefgh'), RPAD(CONCAT('d', seq), 60, 'xyz') FROM $db.seq_1_to_200000"
times=()
for _ in $(seq "${1:-5}"); do
  start=$(date +%s%N)
  "${cli[@]}" --batch -e "SELECT a, b, c, d FROM $db.rows200k" >/dev/null
  times+=($(( ($(date +%s%N) - start) / 1000000 )))
done
peer_cost=$( { /usr/bin/time -f '%U %S %M' "${cli[@]}" --batch -e "SELECT a, b, c, d FROM $db.rows200k" >/dev/null; } 2>&1 | tail -n1)
"${cli[@]}" -e "DROP DATABASE $db"
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "peer: mariadb --batch -e SELECT (200,000 rows to /dev/null), median: ${sorted[$(( ${#sorted[@]} / 2 ))]} ms"
read -r pu ps pm <<<"$peer_cost"
echo "peer: the same, CPU ${pu} s user + ${ps} s system, peak RSS $(( pm / 1024 )) MB"
