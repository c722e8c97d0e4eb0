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
