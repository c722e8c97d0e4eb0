/*
 * Turns an error code, SQLSTATE and message into one text whose opening words tell TLS, client and
 * server errors apart. The wrappers differ only in the handle they read; client_error_text does
 * all the wording.
 */
#include "db/client_error.h"

#include <errmsg.h>
#include <mysql.h>

namespace vdb {

namespace {

// libmariadb numbers its own errors 2000-2999 (MySQL client range) and
// 5000-5999 (MariaDB connector range); everything else came from the server.
bool is_client_error(unsigned int code) {
  return (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) || (code >= CER_MIN_ERROR && code <= CER_MAX_ERROR);
}

}  // namespace

std::string client_error_text(unsigned int code, const char* sqlstate, const char* message, bool connecting) {
  std::string msg = message != nullptr ? message : "";
  // This test has to come first: the TLS code lies inside the client range, so the next test would
  // take it. When not connecting, it is meant to fall through to that wording.
  if (code == CR_SSL_CONNECTION_ERROR && connecting) {
    return "error occurred while attempting to establish a TLS connection: " + msg;
  }
  if (is_client_error(code)) return "error communicating with database: " + msg;
  std::string out = "error returned from database: " + std::to_string(code);
  if (sqlstate != nullptr && sqlstate[0] != '\0') out += std::string(" (") + sqlstate + ")";
  return out + ": " + msg;
}

std::string mysql_error_text(MYSQL* mysql) {
  return client_error_text(mysql_errno(mysql), mysql_sqlstate(mysql), mysql_error(mysql));
}

std::string connect_error_text(MYSQL* mysql) {
  return client_error_text(mysql_errno(mysql), mysql_sqlstate(mysql), mysql_error(mysql), true);
}

std::string stmt_error_text(MYSQL_STMT* stmt) {
  return client_error_text(mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
}

namespace {

bool error_is_on_connection(MYSQL_STMT* stmt) {
  // The statement's own error wins. If neither handle holds one, the callers fall back to the
  // statement, whose code is then 0.
  return mysql_stmt_errno(stmt) == 0 && stmt->mysql != nullptr && mysql_errno(stmt->mysql) != 0;
}

}  // namespace

unsigned int stmt_failure_code(MYSQL_STMT* stmt) {
  return error_is_on_connection(stmt) ? mysql_errno(stmt->mysql) : mysql_stmt_errno(stmt);
}

std::string stmt_failure_text(MYSQL_STMT* stmt) {
  return error_is_on_connection(stmt) ? mysql_error_text(stmt->mysql) : stmt_error_text(stmt);
}

}  // namespace vdb
