/*
 * Helpers that run SQL through a pool, feed a dump file to the mariadb client through the shell,
 * and read files and folders. The SQL helper reports an error as a non-fatal gtest failure and
 * hands back no rows, so a caller carries on with an empty result. The client helper reports
 * through its returned pair instead.
 */
#include "dump_test_support.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "db/client_error.h"

namespace vdb::test {

namespace {

// The argument between single quotes for /bin/sh.
std::string sh_quote(const std::string& s) {
  // Nothing is special to sh inside single quotes except the quote itself, so each one closes the
  // string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

TextRows text_rows(const Pool& pool, const std::string& db, const std::string& sql) {
  TextRows out;
  Result<PooledConnection> conn = pool.acquire();
  if (!conn.ok()) {
    ADD_FAILURE() << conn.error();
    return out;
  }
  MYSQL* m = conn->mysql();
  if (!db.empty() && mysql_select_db(m, db.c_str()) != 0) {
    ADD_FAILURE() << "USE " << db << ": " << mysql_error_text(m);
    return out;
  }
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << sql << ": " << mysql_error_text(m);
    return out;
  }
  MYSQL_RES* res = mysql_store_result(m);
  // A statement without a result set, such as an INSERT, gives null here and so no rows.
  if (res == nullptr) return out;
  unsigned n = mysql_num_fields(res);
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    unsigned long* len = mysql_fetch_lengths(res);
    std::vector<std::optional<std::string>> cells;
    for (unsigned k = 0; k < n; ++k) {
      // The length is passed because a cell may hold zero bytes; a null pointer is SQL NULL,
      // distinct from an empty string.
      cells.push_back(row[k] == nullptr ? std::nullopt : std::optional<std::string>(std::string(row[k], len[k])));
    }
    out.push_back(std::move(cells));
  }
  mysql_free_result(res);
  return out;
}

std::pair<int, std::string> load_with_client(const ConnectionConfig& server, const std::string& db,
                                             const std::filesystem::path& file, const std::string& extra) {
  // --no-defaults has to be the first option. The password is joined to -p, as a space would make
  // the client prompt for one. `extra` is unquoted, so the shell splits it into several options.
  std::string cmd = "mariadb --no-defaults --batch -h " + sh_quote(server.host) + " -P " +
                    std::to_string(server.port) + " -u " + sh_quote(server.user) +
                    " -p" + sh_quote(server.password) + " " + extra + " " + sh_quote(db) + " < " +
                    sh_quote(file.string()) + " 2>&1";
  std::string output;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return {-1, "popen failed"};
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) output.append(buf.data(), n);
  int status = ::pclose(p);
  // This is the status in waitpid form: 0 for success, but 256 for an exit code of 1.
  return {status, output};
}

std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> dir_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vdb::test
