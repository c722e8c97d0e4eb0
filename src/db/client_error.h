// The error texts of the MySQL client as the page reads them. Pure functions
// over a handle's last error; safe from any thread that owns the handle.
#pragma once

#include <string>

typedef struct st_mysql MYSQL;
typedef struct st_mysql_stmt MYSQL_STMT;

namespace vdb {

inline constexpr const char* kPoolTimedOut = "pool timed out while waiting for an open connection";
inline constexpr const char* kPoolClosed = "attempted to acquire a connection on a closed pool";

// The text of the last error on `mysql`:
//   server errors:  "error returned from database: 1045 (28000): Access denied ..."
//   client and network errors: "error communicating with database: ..."
std::string mysql_error_text(MYSQL* mysql);

// The text of a failed connect on `mysql`: as mysql_error_text, except that a
// TLS failure reads "error occurred while attempting to establish a TLS
// connection: ...". Only here is a TLS error about establishing one: later,
// the same client error means a link that broke (the server killed it).
std::string connect_error_text(MYSQL* mysql);

// The same texts for the last error of a prepared statement.
std::string stmt_error_text(MYSQL_STMT* stmt);

// The error code of a failed statement call: the statement's own, else the
// connection's. A fetch that fails on an error packet or a lost link leaves
// the statement's code at 0 in libmariadb and records the error on the
// connection only.
unsigned int stmt_failure_code(MYSQL_STMT* stmt);

// The text of that error, chosen the same way.
std::string stmt_failure_text(MYSQL_STMT* stmt);

// Builds the text from its parts; `sqlstate` may be empty or null. `connecting`
// gives a TLS failure the wording of a failed TLS handshake.
std::string client_error_text(unsigned int code, const char* sqlstate, const char* message,
                              bool connecting = false);

}  // namespace vdb
