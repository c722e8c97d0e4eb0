# Shared by the transfer benchmarks (source it): the sysbench-shape data set,
# 16 tables of INT id key, INT k indexed, CHAR(120) and CHAR(60).
#   build_sysbench_db SQL_FN DB ROWS   builds DB unless it already holds 16 filled tables;
#                                      SQL_FN runs one SQL text on the server
build_sysbench_db() {
  local sql_fn="$1" db="$2" rows="$3" filled group c pad t
  filled=$("$sql_fn" "SELECT COALESCE(SUM(TABLE_ROWS > 0), 0) FROM information_schema.TABLES WHERE TABLE_SCHEMA='$db'" 2>/dev/null || echo 0)
  [[ "$filled" == 16 ]] && return 0
  echo "building $db (16 x $rows rows)..."
  "$sql_fn" "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
  group="LPAD(FLOOR(RAND() * 99999999999), 11, '0')"
  c="CONCAT_WS('-', $group, $group, $group, $group, $group, $group, $group, $group, $group, $group)"
  pad="CONCAT_WS('-', $group, $group, $group, $group, $group)"
  for t in $(seq -f 'sbtest%g' 1 16); do
    "$sql_fn" "CREATE TABLE $db.$t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, k INT NOT NULL DEFAULT 0,
         c CHAR(120) NOT NULL DEFAULT '', pad CHAR(60) NOT NULL DEFAULT '', KEY k_1 (k)) ENGINE=InnoDB;
         INSERT INTO $db.$t SELECT seq, FLOOR(1 + RAND() * $rows), $c, $pad FROM $db.seq_1_to_$rows;"
  done
}

# The wide-row data set: 4 tables x 50,000 rows of about 8 KB each, half of it
# binary (random bytes in a BLOB, so a dump must carry non-UTF-8 values) and
# half text.
#   build_wide_db SQL_FN DB      builds DB unless it already holds 4 filled tables
build_wide_db() {
  local sql_fn="$1" db="$2" filled t
  filled=$("$sql_fn" "SELECT COALESCE(SUM(TABLE_ROWS > 0), 0) FROM information_schema.TABLES WHERE TABLE_SCHEMA='$db'" 2>/dev/null || echo 0)
  [[ "$filled" == 4 ]] && return 0
  echo "building $db (4 x 50000 rows of 8 KB)..."
  "$sql_fn" "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
  for t in wide1 wide2 wide3 wide4; do
    "$sql_fn" "CREATE TABLE $db.$t (id INT NOT NULL PRIMARY KEY, b BLOB NOT NULL, t TEXT NOT NULL) ENGINE=InnoDB;
         INSERT INTO $db.$t SELECT seq, RANDOM_BYTES(1024), REPEAT(MD5(seq), 128) FROM $db.seq_1_to_50000;
         UPDATE $db.$t SET b = CONCAT(b, RANDOM_BYTES(1024), RANDOM_BYTES(1024), RANDOM_BYTES(1024));"
  done
}

# The many-tables data set: 2,000 small tables of 50 rows each.
#   build_many_tables_db SQL_FN DB   builds DB unless it already holds 2000 tables
build_many_tables_db() {
  local sql_fn="$1" db="$2" have i batch
  have=$("$sql_fn" "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='$db'" 2>/dev/null || echo 0)
  [[ "$have" == 2000 ]] && return 0
  echo "building $db (2000 tables x 50 rows)..."
  "$sql_fn" "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
  batch=""
  for i in $(seq 1 2000); do
    batch+="CREATE TABLE $db.t$i (id INT NOT NULL PRIMARY KEY, name VARCHAR(64) NOT NULL, qty INT NOT NULL, at DATETIME NOT NULL) ENGINE=InnoDB;
      INSERT INTO $db.t$i SELECT seq, CONCAT('item-', seq), seq * 7, '2026-01-01' + INTERVAL seq HOUR FROM $db.seq_1_to_50;"
    if (( i % 100 == 0 )); then "$sql_fn" "$batch"; batch=""; fi
  done
}
