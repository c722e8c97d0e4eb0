#include "db/databases.h"

#include <mysql.h>

#include <memory>

namespace vdb {

namespace {

constexpr unsigned int kBinaryCharset = 63;

// A text column as the strict read accepts it: character data, not bytes.
bool is_text_column(const MYSQL_FIELD& f) {
  switch (f.type) {
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      return f.charsetnr != kBinaryCharset;
    default:
      return false;
  }
}

struct ResultMetadata {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};

}  // namespace

Result<std::vector<std::string>> show_databases(const Pool& pool) {
  Result<PooledConnection> lease = pool.acquire();
  if (!lease.ok()) return lease.take_error();
  Result<MYSQL_STMT*> prepared = lease->prepare_cached("SHOW DATABASES");
  if (!prepared.ok()) return prepared.take_error();
  MYSQL_STMT* stmt = *prepared;
  if (mysql_stmt_execute(stmt) != 0 || mysql_stmt_store_result(stmt) != 0) return Error{stmt_error_text(stmt)};

  std::unique_ptr<MYSQL_RES, ResultMetadata> meta(mysql_stmt_result_metadata(stmt));
  std::vector<std::string> names;
  const bool text = meta != nullptr && mysql_num_fields(meta.get()) > 0 && is_text_column(*mysql_fetch_field_direct(meta.get(), 0));

  const unsigned int columns = meta != nullptr ? mysql_num_fields(meta.get()) : 0;
  std::vector<MYSQL_BIND> binds(columns);
  std::vector<unsigned long> lengths(columns);
  std::vector<my_bool> nulls(columns);
  for (unsigned int i = 0; i < columns; ++i) {
    binds[i] = MYSQL_BIND{};
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    binds[i].length = &lengths[i];
    binds[i].is_null = &nulls[i];
  }
  if (columns > 0 && mysql_stmt_bind_result(stmt, binds.data()) != 0) {
    std::string err = stmt_error_text(stmt);
    mysql_stmt_free_result(stmt);
    return Error{std::move(err)};
  }
  for (;;) {
    int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) {
      std::string err = stmt_error_text(stmt);
      mysql_stmt_free_result(stmt);
      return Error{std::move(err)};
    }
    // rc is 0 or MYSQL_DATA_TRUNCATED: the buffers are empty on purpose and
    // the value is read at its real length below.
    if (!text || nulls[0]) continue;
    std::string name(lengths[0], '\0');
    if (!name.empty()) {
      MYSQL_BIND one{};
      one.buffer_type = MYSQL_TYPE_STRING;
      one.buffer = name.data();
      one.buffer_length = name.size();
      if (mysql_stmt_fetch_column(stmt, &one, 0, 0) != 0) continue;
    }
    names.push_back(std::move(name));
  }
  mysql_stmt_free_result(stmt);
  return names;
}

}  // namespace vdb
