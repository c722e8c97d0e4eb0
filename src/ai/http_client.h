// One HTTP(S) request and its answer, on libcurl. Each call builds its own
// client, so calls share nothing; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "types/result.h"

namespace vdb {

// What the outside services may send back at most: far beyond any real
// answer, small enough that the page can still show it.
inline constexpr size_t kMaxAnswerBytes = 2 * 1024 * 1024;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Whole request, connect to last body byte; 0 for none.
  long total_timeout_ms = 0;
  // Ends the request when no byte moves either way for this long; 0 for never.
  long stall_timeout_ms = 0;
  // Certificate authorities to trust instead of the system's (tests only).
  std::string ca_file;
  // Whether the body of an answer with this status is wanted; an unwanted
  // body is not read (the transfer ends with the head).
  bool (*wants_body)(long status) = nullptr;
  // The most body bytes kept; a longer answer ends the request. 0 for no cap.
  size_t max_body_bytes = kMaxAnswerBytes;
};

struct HttpResponse {
  long status = 0;
  std::string body;  // raw bytes; empty when not read
};

// Where a request failed.
enum class HttpStage {
  Build,      // the client or the request could not be made
  Transport,  // no answer head: connect, TLS, send, redirect, time limit
  Body,       // the head arrived (its status is kept), the body did not
  Stall,      // nothing moved for stall_timeout_ms
  TooLarge,   // the body passed max_body_bytes (the head's status is kept)
};

struct HttpFailure {
  HttpStage stage;
  long status = 0;  // the answer's status when the head arrived
  std::string text;  // the client's text, naming the address
  bool timed_out = false;  // total_timeout_ms passed
};

// The answer or where and why the request failed.
struct HttpOutcome {
  bool ok = false;
  HttpResponse response;
  HttpFailure failure{HttpStage::Build, 0, {}};
};

// Sends `req` and reads the answer. Follows up to 10 redirects, over http and
// https only: a redirect elsewhere is a Transport failure naming its target.
// Certificates are verified.
HttpOutcome http_send(const HttpRequest& req);

// "CODE Reason" for a status, e.g. "401 Unauthorized"; a code without a
// standard reason phrase gets "<unknown status code>".
std::string status_text(long code);

// True for 200..299.
inline bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace vdb
