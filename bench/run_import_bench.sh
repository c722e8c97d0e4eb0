#!/usr/bin/env bash
# The script importer against its peers on the test server: builds the
# sysbench-shape data set (16 tables x 200,000 rows: INT id key, INT k
# indexed, CHAR(120), CHAR(60)), dumps it with mariadb-dump (one ~576 MB file)
# and with mydumper, then imports the dump
#   - with ours, through vdb::Core (bench/import_bench.cpp),
#   - with the command-line client: mariadb db < dump.sql,
#   - with myloader -t 8 from mydumper's files,
# and a file of 1,000,000 single-row INSERTs (mariadb-dump
# --skip-extended-insert of five tables) with ours and with the client; then
# the wide data set (4 x 50,000 rows of 8 KB with binary BLOBs) and the
# many-tables one (2,000 tables x 50 rows), each dumped with mariadb-dump and
# mydumper and imported with ours, the client and myloader -t 8.
# Every import goes into a fresh database and is checked against the source
# with CHECKSUM TABLE. Prints seconds and peak resident memory.
#
#   bench/run_import_bench.sh          (VDB_BENCH_DIR: where the files go)
#
# Installs Debian's mydumper package when myloader is missing. Both clients
# are given --ssl: the test server offers TLS and our pool takes it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/sysbench_data.sh"
if [[ -z "${VDB_TEST_MYSQL_HOST:-}" ]]; then
  eval "$("$root/scripts/testdb" env)"
fi
if ! command -v myloader >/dev/null; then
  sudo_cmd=()
  [[ "$(id -u)" != 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y mydumper >/dev/null
fi
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DVDB_BUILD_SHELL=OFF -DVDB_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-bench" -j4 --target import_bench >/dev/null
bench="$root/build-bench/bench/import_bench"

work="${VDB_BENCH_DIR:-${TMPDIR:-/tmp}/vdb-import-bench}"
mkdir -p "$work"
H="$VDB_TEST_MYSQL_HOST" P="$VDB_TEST_MYSQL_PORT" U="$VDB_TEST_MYSQL_USER" PW="$VDB_TEST_MYSQL_PASSWORD"
conn=(--no-defaults --ssl -h "$H" -P "$P" -u "$U" "-p$PW")
sql() { mariadb "${conn[@]}" -N -B -e "$1"; }
src=vdb_bench_src
tables=$(seq -f 'sbtest%g' 1 16)

rows=$(sql "SELECT COALESCE(SUM(TABLE_ROWS > 0), 0) FROM information_schema.TABLES WHERE TABLE_SCHEMA='$src'" 2>/dev/null || echo 0)
if [[ "$rows" != 16 ]]; then
  build_sysbench_db sql "$src" 200000
  rm -f "$work"/dump.sql "$work"/single.sql "$work"/dump4.sql
  rm -rf "$work/mydumper"
fi
[[ -s "$work/dump.sql" ]] || mariadb-dump "${conn[@]}" "$src" > "$work/dump.sql"
[[ -s "$work/dump4.sql" ]] || mariadb-dump "${conn[@]}" "$src" sbtest1 sbtest2 sbtest3 sbtest4 > "$work/dump4.sql"
[[ -s "$work/single.sql" ]] || mariadb-dump "${conn[@]}" --skip-extended-insert "$src" sbtest1 sbtest2 sbtest3 sbtest4 sbtest5 > "$work/single.sql"
[[ -d "$work/mydumper" ]] || mydumper -h "$H" -P "$P" -u "$U" -p "$PW" --ssl -B "$src" -t 8 -o "$work/mydumper" >/dev/null

# A fresh target, once the server has written out the dirty pages of what ran
# before (at most 120 s), so no run pays for the one before it.
fresh() {
  sql "DROP DATABASE IF EXISTS $1; CREATE DATABASE $1"
  for _ in $(seq 1 120); do
    (( $(sql "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='INNODB_BUFFER_POOL_PAGES_DIRTY'") < 500 )) && break
    sleep 1
  done
}
checksums() { sql "CHECKSUM TABLE $(for t in $2; do printf '%s.%s,' "$1" "$t"; done | sed 's/,$//')" | awk '{print $2}'; }
check() {  # check DB TABLES: same contents as the source
  if [[ "$(checksums "$1" "$2")" == "$(checksums "$src" "$2")" ]]; then echo "identical"; else echo "DIFFERENT"; fi
}
mb() { echo "scale=0; $(stat -c %s "$1") / 1048576" | bc; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "busiest processes: $(ps -eo pcpu,comm --sort=-pcpu --no-headers | head -5 | awk '{printf "%s %s%%, ", $2, $1}')"
echo "files: dump.sql $(mb "$work/dump.sql") MB, dump4.sql $(mb "$work/dump4.sql") MB, single.sql $(mb "$work/single.sql") MB ($(grep -c '^INSERT' "$work/single.sql") INSERTs)"

fresh vdb_bench_ours
read -r s rss done failed < <("$bench" import "$work/dump.sql" vdb_bench_ours)
echo "ours      dump.sql   : ${s} s, peak RSS ${rss} MB, ${done} ok ${failed} failed, $(check vdb_bench_ours "$tables")"

fresh vdb_bench_ours4
read -r s4 rss4 _ _ < <("$bench" import "$work/dump4.sql" vdb_bench_ours4)
echo "ours      dump4.sql  : ${s4} s, peak RSS ${rss4} MB"

fresh vdb_bench_cli
read -r cs crss < <( { /usr/bin/time -f "%e %M" mariadb "${conn[@]}" vdb_bench_cli < "$work/dump.sql"; } 2>&1 | tail -1)
echo "mariadb   dump.sql   : ${cs} s, peak RSS $((crss / 1024)) MB, $(check vdb_bench_cli "$tables")"

fresh vdb_bench_myloader
read -r ms mrss < <( { /usr/bin/time -f "%e %M" myloader -h "$H" -P "$P" -u "$U" -p "$PW" --ssl -d "$work/mydumper" \
  -s "$src" -B vdb_bench_myloader -t 8 -o; } 2>&1 | tail -1)
echo "myloader  -t 8       : ${ms} s, peak RSS $((mrss / 1024)) MB, $(check vdb_bench_myloader "$tables")"

five=$(seq -f 'sbtest%g' 1 5)
fresh vdb_bench_single
read -r ss srss sdone sfailed < <("$bench" import "$work/single.sql" vdb_bench_single)
echo "ours      single.sql : ${ss} s, peak RSS ${srss} MB, ${sdone} ok ${sfailed} failed, $(check vdb_bench_single "$five")"

fresh vdb_bench_single_cli
limit=${VDB_BENCH_CLI_LIMIT:-300}
start=$(date +%s.%N)
if timeout "$limit" mariadb "${conn[@]}" vdb_bench_single_cli < "$work/single.sql"; then
  echo "mariadb   single.sql : $(echo "$(date +%s.%N) - $start" | bc) s, $(check vdb_bench_single_cli "$five")"
else
  loaded=0
  for t in $five; do loaded=$((loaded + $(sql "SELECT COUNT(*) FROM vdb_bench_single_cli.$t" 2>/dev/null || echo 0))); done
  echo "mariadb   single.sql : stopped after ${limit} s with ${loaded} of 1000000 rows loaded"
fi
echo "speed-up over mariadb: $(echo "scale=1; $cs / $s" | bc)x; against myloader: $(echo "scale=2; $ms / $s" | bc)x"
for d in ours ours4 cli myloader single single_cli; do sql "DROP DATABASE IF EXISTS vdb_bench_$d"; done

# One more data set: its mariadb-dump file (binary values as escaped strings,
# no --hex-blob) with ours and the client, mydumper's files with myloader -t 8.
#   other_set NAME SOURCE_DB TABLES
other_set() {
  local name="$1" db="$2" list="$3" s rss done failed cs crss ms mrss
  [[ -s "$work/$name.sql" ]] || mariadb-dump "${conn[@]}" "$db" > "$work/$name.sql"
  [[ -d "$work/mydumper-$name" ]] || mydumper -h "$H" -P "$P" -u "$U" -p "$PW" --ssl -B "$db" -t 8 \
    -o "$work/mydumper-$name" >/dev/null
  echo "$name: $name.sql $(mb "$work/$name.sql") MB"
  fresh vdb_bench_x_ours
  read -r s rss done failed < <("$bench" import "$work/$name.sql" vdb_bench_x_ours)
  echo "ours      $name : ${s} s, peak RSS ${rss} MB, ${done} ok ${failed} failed, $(src=$db check vdb_bench_x_ours "$list")"
  fresh vdb_bench_x_cli
  read -r cs crss < <( { /usr/bin/time -f "%e %M" mariadb "${conn[@]}" vdb_bench_x_cli < "$work/$name.sql"; } 2>&1 | tail -1)
  echo "mariadb   $name : ${cs} s, peak RSS $((crss / 1024)) MB, $(src=$db check vdb_bench_x_cli "$list")"
  fresh vdb_bench_x_myloader
  read -r ms mrss < <( { /usr/bin/time -f "%e %M" myloader -h "$H" -P "$P" -u "$U" -p "$PW" --ssl \
    -d "$work/mydumper-$name" -s "$db" -B vdb_bench_x_myloader -t 8 -o; } 2>&1 | tail -1)
  echo "myloader  $name : ${ms} s, peak RSS $((mrss / 1024)) MB, $(src=$db check vdb_bench_x_myloader "$list")"
  echo "$name against myloader: $(echo "scale=2; $ms / $s" | bc)x"
  for d in ours cli myloader; do sql "DROP DATABASE IF EXISTS vdb_bench_x_$d"; done
}
build_wide_db sql vdb_bench_wide
other_set wide vdb_bench_wide "wide1 wide2 wide3 wide4"
build_many_tables_db sql vdb_bench_many
other_set many vdb_bench_many "$(seq -f 't%g' 1 2000 | tr '\n' ' ')"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
