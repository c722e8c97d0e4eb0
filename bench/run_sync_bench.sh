#!/usr/bin/env bash
# The database sync against the pipe users run by hand, between the two test
# servers (the TLS one on VDB_TEST_MYSQL_PORT, the plain one on the next port):
#   - ours: sync_objects of the 16 sysbench-shape tables through vdb::Core
#     (bench/sync_bench.cpp), with data, creating the target database;
#   - mariadb-dump --single-transaction src | mariadb target.
# Each copy goes into a fresh database on the second server and is checked
# against the source with CHECKSUM TABLE. Prints seconds and the peak resident
# memory of every process (ours, and each side of the pipe).
#
#   bench/run_sync_bench.sh [ROWS]     (ROWS per table, 200000 by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/sysbench_data.sh"
if [[ -z "${VDB_TEST_MYSQL_HOST:-}" ]]; then
  eval "$("$root/scripts/testdb" env)"
fi
rows="${1:-200000}"
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DVDB_BUILD_SHELL=OFF -DVDB_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-bench" -j4 --target sync_bench >/dev/null
bench="$root/build-bench/bench/sync_bench"

H="$VDB_TEST_MYSQL_HOST" P="$VDB_TEST_MYSQL_PORT" U="$VDB_TEST_MYSQL_USER" PW="$VDB_TEST_MYSQL_PASSWORD"
P2="$VDB_TEST_MYSQL_PLAIN_PORT"
src_conn=(--no-defaults --ssl -h "$H" -P "$P" -u "$U" "-p$PW")
dst_conn=(--no-defaults -h "$H" -P "$P2" -u "$U" "-p$PW")
src_sql() { mariadb "${src_conn[@]}" -N -B -e "$1"; }
dst_sql() { mariadb "${dst_conn[@]}" -N -B -e "$1"; }
src="vdb_bench_sync_${rows}"
tables=$(seq -f 'sbtest%g' 1 16)
build_sysbench_db src_sql "$src" "$rows"

checksums() { "$1" "CHECKSUM TABLE $(for t in $tables; do printf '%s.%s,' "$2" "$t"; done | sed 's/,$//')" | awk '{print $2}'; }
check() { if [[ "$(checksums dst_sql "$1")" == "$(checksums src_sql "$src")" ]]; then echo identical; else echo DIFFERENT; fi; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
dst_sql "DROP DATABASE IF EXISTS vdb_sync_ours"
read -r s rss exported imported failed < <("$bench" "$src" vdb_sync_ours)
echo "ours            : ${s} s, peak RSS ${rss} MB, ${exported} objects, ${imported} statements, ${failed} failed, $(check vdb_sync_ours)"

dst_sql "DROP DATABASE IF EXISTS vdb_sync_pipe; CREATE DATABASE vdb_sync_pipe"
rss_dir=$(mktemp -d)
start=$(date +%s.%N)
/usr/bin/time -f %M -o "$rss_dir/dump" mariadb-dump "${src_conn[@]}" --single-transaction "$src" |
  /usr/bin/time -f %M -o "$rss_dir/load" mariadb "${dst_conn[@]}" vdb_sync_pipe
end=$(date +%s.%N)
echo "dump | mariadb  : $(echo "$end - $start" | bc) s, peak RSS mariadb-dump $(( $(tail -1 "$rss_dir/dump") / 1024 )) MB," \
  "mariadb $(( $(tail -1 "$rss_dir/load") / 1024 )) MB, $(check vdb_sync_pipe)"
rm -rf "$rss_dir"
dst_sql "DROP DATABASE IF EXISTS vdb_sync_ours; DROP DATABASE IF EXISTS vdb_sync_pipe"
