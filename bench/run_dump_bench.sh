#!/usr/bin/env bash
# Times the dump exporter (export_dump through the library entry, one file)
# beside `mariadb-dump --single-transaction --quick` and `mydumper -t 8` (many
# files) on 16 sysbench-shaped tables, on 4 tables of 8 KB rows half binary
# (the wide set) and on 2,000 tables of 50 rows (the many-tables set), and
# shows our peak memory at two table sizes. Our dump and mariadb-dump's of the
# two new sets are loaded back with the mariadb client and compared by
# CHECKSUM TABLE. Builds the data sets on the test server and drops them at
# the end.
#   bench/run_dump_bench.sh [runs] [rows] [charset]
#     (defaults: 2 runs, 200000 rows, utf8mb4, the character set Debian's server
#     configuration gives new tables; with latin1 the server converts every
#     text cell for the two clients that read utf8mb4, not for mydumper, which
#     reads bytes unconverted)
# All three connect over TLS, as the program's pool does on the test server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-2}"
rows="${2:-200000}"
charset="${3:-utf8mb4}"
small=$((rows / 4))
tables=16
if [[ -z "${VDB_TEST_MYSQL_HOST:-}" ]]; then
  eval "$("$root/scripts/testdb" env)"
fi
if ! command -v mydumper >/dev/null; then
  sudo_cmd=(); [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y mydumper >/dev/null
fi

cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DVDB_BUILD_SHELL=OFF -DVDB_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-bench" -j4 --target dump_bench >/dev/null
bench="$root/build-bench/bench/dump_bench"

out="$(mktemp -d "${TMPDIR:-/tmp}/vdb-dump-bench.XXXXXX")"
big_db="vdb_dump_bench_$$_big"
small_db="vdb_dump_bench_$$_small"
wide_db="vdb_dump_bench_$$_wide"
many_db="vdb_dump_bench_$$_many"
load_db="vdb_dump_bench_$$_load"
conn=(-h "$VDB_TEST_MYSQL_HOST" -P "$VDB_TEST_MYSQL_PORT" -u "$VDB_TEST_MYSQL_USER" -p"$VDB_TEST_MYSQL_PASSWORD")
# mydumper's option parser does not take a password glued to -p.
myd_conn=(--host="$VDB_TEST_MYSQL_HOST" --port="$VDB_TEST_MYSQL_PORT" --user="$VDB_TEST_MYSQL_USER"
  --password="$VDB_TEST_MYSQL_PASSWORD")
cleanup() {
  mariadb --no-defaults "${conn[@]}" -e "DROP DATABASE IF EXISTS $big_db; DROP DATABASE IF EXISTS $small_db;
    DROP DATABASE IF EXISTS $wide_db; DROP DATABASE IF EXISTS $many_db; DROP DATABASE IF EXISTS $load_db" || true
  rm -rf "$out"
}
trap cleanup EXIT

echo "building $tables x $rows and $tables x $small rows ($charset)..."
"$bench" build "$big_db" "$tables" "$rows" "$charset"
"$bench" build "$small_db" "$tables" "$small" "$charset"

# "seconds peak_mib" of a command whose output goes to $2.
timed() {
  local log="$out/time.txt" dest="$1"; shift
  /usr/bin/time -f "%e %M" -o "$log" "$@" >"$dest"
  awk '{ printf "%.2f %.0f", $1, $2 / 1024 }' "$log"
}

mb() { du -sb "$1" | awk '{ printf "%.0f", $1 / 1048576 }'; }

sql() { mariadb --no-defaults "${conn[@]}" -N -B -e "$1"; }

# Loads $2 into a fresh $load_db with the mariadb client and compares every
# table's CHECKSUM with $1's; prints "loads" or what went wrong.
check_loads() {
  local db="$1" file="$2" t want got
  sql "DROP DATABASE IF EXISTS $load_db; CREATE DATABASE $load_db"
  if ! mariadb --no-defaults "${conn[@]}" "$load_db" <"$file" >"$out/load.txt" 2>&1; then
    echo "does not load: $(head -c 300 "$out/load.txt")"
    return
  fi
  for t in $(sql "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA='$db'"); do
    want=$(sql "CHECKSUM TABLE $db.$t" | cut -f2)
    got=$(sql "CHECKSUM TABLE $load_db.$t" | cut -f2)
    if [[ "$want" != "$got" ]]; then
      echo "loads, but $t differs ($got, not $want)"
      return
    fi
  done
  echo "loads, checksums equal"
}

# Times ours, mariadb-dump and mydumper -t 8 on DB, $runs times each, as rows
# of the table; ours exports TABLES sbtestN tables, or every table for 0. With
# CHECK "check", the first run's dumps of ours and mariadb-dump are loaded back.
time_exports() {
  local db="$1" n="$2" check="$3" run s m bytes verdict
  for run in $(seq 1 "$runs"); do
    read -r s m bytes < <("$bench" export "$db" "$n" "$out/ours.sql")
    verdict=""; [[ $check == check && $run == 1 ]] && verdict=$(check_loads "$db" "$out/ours.sql")
    printf "%-24s %3d %8s %9s %11s  %s\n" "velmoradb export_dump" "$run" "$s" "$m" "$((bytes / 1048576))" "$verdict"
    rm -f "$out/ours.sql"

    read -r s m < <(timed "$out/mariadb-dump.sql" mariadb-dump --no-defaults --ssl "${conn[@]}" \
      --single-transaction --quick "$db"; echo)
    verdict=""; [[ $check == check && $run == 1 ]] && verdict=$(check_loads "$db" "$out/mariadb-dump.sql")
    printf "%-24s %3d %8s %9s %11s  %s\n" "mariadb-dump" "$run" "$s" "$m" "$(mb "$out/mariadb-dump.sql")" "$verdict"
    rm -f "$out/mariadb-dump.sql"

    rm -rf "$out/mydumper"
    read -r s m < <(timed /dev/null mydumper --ssl "${myd_conn[@]}" -B "$db" -t 8 -o "$out/mydumper"; echo)
    printf "%-24s %3d %8s %9s %11s\n" "mydumper -t 8" "$run" "$s" "$m" "$(mb "$out/mydumper")"
    rm -rf "$out/mydumper"
  done
}

echo "tool                     run  seconds  peak MiB  output MiB"
time_exports "$big_db" "$tables" no

source "$root/bench/sysbench_data.sh"
build_wide_db sql "$wide_db"
build_many_tables_db sql "$many_db"

for set in wide many; do
  db="${set}_db"; db="${!db}"
  echo "$set set ($db):"
  time_exports "$db" 0 check
done
sql "DROP DATABASE IF EXISTS $load_db"

echo "memory against table size (velmoradb export_dump):"
for db in "$small_db" "$big_db"; do
  read -r s m bytes < <("$bench" export "$db" "$tables" "$out/ours.sql")
  printf "  %-10s %8s s %6s MiB peak %6s MiB written\n" "$([[ $db == "$small_db" ]] && echo "${small} rows" || echo "${rows} rows")" "$s" "$m" "$((bytes / 1048576))"
  rm -f "$out/ours.sql"
done
