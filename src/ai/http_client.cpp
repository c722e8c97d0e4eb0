/*
 * Sends one HTTP or HTTPS request through libcurl's easy interface and sorts the result into an
 * answer or a failure with a stage. http_send keeps a Transfer on its stack and hands its address
 * to the header, body and progress callbacks, which fill the response and set a flag when they end
 * the transfer themselves. libcurl reports such endings with general codes, so http_send reads the
 * flags together with the code to tell a wanted stop from a failure. The one thing calls share is
 * the single libcurl initialization.
 */
#include "ai/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

namespace vdb {

namespace {

// Callers that arrive during the first initialization wait in call_once until it is done, so no
// handle is made before libcurl is ready.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one request, shared by http_send and its callbacks. The three pointers are borrowed:
// the handle, the request and the response must stay alive until curl_easy_perform returns.
struct Transfer {
  CURL* curl = nullptr;
  const HttpRequest* req = nullptr;
  HttpResponse* resp = nullptr;
  bool head_done = false;     // the final answer's head has arrived
  bool body_skipped = false;  // ended on purpose after an unwanted head
  bool stalled = false;       // ended because nothing moved for too long
  bool too_large = false;     // ended because the body passed its cap
  std::string location;         // the Location of the answer being read
  std::string refused_redirect;  // a redirect's target that is not followed
  // No real count equals -1, so the first progress call always counts as movement and restarts the
  // stall clock.
  curl_off_t last_down = -1, last_up = -1;
  std::chrono::steady_clock::time_point last_move = std::chrono::steady_clock::now();
};

// libcurl calls this at least once a second. Its own low-speed limit averages
// over several seconds and counts the request already sent, so a silent
// service is measured here from the last byte that moved either way.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  // Any change counts as movement, a counter that falls included, so the test is for inequality
  // and not for growth.
  if (down != t->last_down || up != t->last_up) {
    t->last_down = down;
    t->last_up = up;
    t->last_move = now;
    return 0;
  }
  // With a limit of 120000 ms and the last byte at second 30, the first call at or after second
  // 150 ends the request. The non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK;
  // the flag tells http_send why.
  if (now - t->last_move >= std::chrono::milliseconds(t->req->stall_timeout_ms)) {
    t->stalled = true;
    return 1;
  }
  return 0;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// libcurl passes one complete header line per call, for every answer of the exchange: interim
// ones, redirects and the final one. Returning anything but len ends the transfer with
// CURLE_WRITE_ERROR.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  const std::string_view line(data, len);
  // Without this, the Location of a followed redirect would still be set when a later 304 arrives,
  // and that 304 would be taken for a redirect.
  if (starts_with_ci(line, "http/")) t->location.clear();  // a new answer begins
  if (starts_with_ci(line, "location:")) t->location = std::string(trimmed(line.substr(9)));
  // The empty line closes a head. Decisions wait for it because the Location header may come
  // anywhere before it.
  if (len == 2 && data[0] == '\r' && data[1] == '\n') {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    // An answer such as 100 or 103 has its own empty line; it must neither set the status nor be
    // put to wants_body.
    if (code >= 100 && code < 200) return len;  // an interim answer
    char* redirect = nullptr;
    curl_easy_getinfo(t->curl, CURLINFO_REDIRECT_URL, &redirect);
    const std::string target = redirect != nullptr ? std::string(redirect) : t->location;
    // A 3xx without a target, such as a 304, goes on below and counts as the final answer.
    if (code >= 300 && code < 400 && !target.empty()) {
      // libcurl would quietly stop at a redirect it may not follow and hand the
      // 3xx back as if it were the answer.
      if (starts_with_ci(target, "http://") || starts_with_ci(target, "https://")) return len;  // followed
      // body_skipped stays false here, so http_send treats the resulting write error as a failure
      // and names this target.
      t->refused_redirect = target;
      return 0;
    }
    t->head_done = true;
    t->resp->status = code;
    if (t->req->wants_body != nullptr && !t->req->wants_body(code)) {
      t->body_skipped = true;
      return 0;  // ends the transfer before the body
    }
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t cap = t->req->max_body_bytes;
  // Counts the bytes that really arrive, which also covers answers that announce no length. With a
  // cap of 2097152 and 2097000 bytes held, a piece of 152 still fits and one of 153 ends the
  // transfer; no part of a refused piece is kept.
  if (cap > 0 && t->resp->body.size() + size * n > cap) {
    t->too_large = true;
    return 0;
  }
  t->resp->body.append(data, size * n);
  return size * n;
}

// Whole MiB only when exact: 2097152 gives "2 MiB", 1536 gives "1536 bytes".
std::string size_text(size_t bytes) {
  constexpr size_t kMiB = 1024 * 1024;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// This deleter and the next let http_send return early at any point without freeing the handle or
// the header list by hand.
struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HttpOutcome http_send(const HttpRequest& req) {
  global_init_once();
  HttpOutcome out;
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) {
    out.failure = {HttpStage::Build, 0, "cannot create the HTTP client"};
    return out;
  }
  CURL* c = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  Transfer t;
  t.curl = c;
  t.req = &req;
  // The callbacks write straight into the outcome that is returned, so a failed request may leave
  // part of a body there; the failure path clears it.
  t.resp = &out.response;

  std::unique_ptr<curl_slist, SlistFree> headers;
  for (const auto& [name, value] : req.headers) {
    std::string line = name + ": " + value;
    // curl_slist_append copies the text, so line may end with each round. On null the old list is
    // untouched and still owned by headers, which frees it on return.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) {
      out.failure = {HttpStage::Build, 0, "cannot build the request headers"};
      return out;
    }
    (void)headers.release();
    // The append usually returns the same head pointer. Resetting without the release before it
    // would free the very list that is being kept.
    headers.reset(next);
  }
  // libcurl adds "Expect: 100-continue" to larger bodies; the services this
  // talks to need no such round trip.
  curl_slist* next = curl_slist_append(headers.get(), "Expect:");
  (void)headers.release();
  headers.reset(next);

  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would act on the whole process while
  // other threads run.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 makes libcurl require that the certificate matches the host name, besides the
  // chain check above.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!req.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, req.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (req.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so req.body must not change until the transfer
    // ends. The explicit size below lets the body hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  } else if (req.method != "GET") {
    // Changes the method word only: req.body is sent for POST and for no other method.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (req.total_timeout_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, req.total_timeout_ms);
  // An announced length over the cap ends the request before any body is read.
  if (req.max_body_bytes > 0) {
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_body_bytes));
  }
  if (req.stall_timeout_ms > 0) {
    // The progress callback is off by default; without this option on_progress would not be called
    // and no stall would be noticed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(c);
  // A write error counts as success only when on_header stopped on purpose after the head. The
  // caller then gets the status with an empty body.
  if (rc == CURLE_OK || (t.body_skipped && !t.too_large && rc == CURLE_WRITE_ERROR)) {
    if (!t.head_done) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.response.status);
    out.ok = true;
    return out;
  }
  // The buffer holds the more exact text but can stay empty, in which case the general text for
  // the code is used.
  std::string why = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  HttpStage stage = HttpStage::Transport;
  // The order of these tests matters. A refused redirect and a passed cap both end as a plain
  // write error, so their flags are looked at before the code. A stall must come before the
  // head_done test, or one in the middle of a body would be reported as Body.
  if (!t.refused_redirect.empty()) {
    why = "redirect to " + t.refused_redirect + " refused: only http and https addresses are followed";
  } else if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    stage = HttpStage::TooLarge;
    why = "the answer is larger than " + size_text(req.max_body_bytes);
  } else if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_BAD_FUNCTION_ARGUMENT) {
    stage = HttpStage::Build;
  } else if (rc == CURLE_ABORTED_BY_CALLBACK && t.stalled) {
    stage = HttpStage::Stall;
  } else if (t.head_done) {
    stage = HttpStage::Body;
  }
  // An announced length over the cap can end the transfer before on_header sees the empty line, so
  // the status has to be asked from libcurl.
  if (stage == HttpStage::TooLarge && !t.head_done) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.response.status);
  const bool head = t.head_done || stage == HttpStage::TooLarge;
  // The status is 0 when no final head arrived. timed_out is set apart from the stage, because the
  // total limit can strike before or after the head.
  out.failure = {stage, head ? out.response.status : 0, why + " (" + req.url + ")", rc == CURLE_OPERATION_TIMEDOUT};
  // A partial body is dropped so that it cannot be taken for the whole answer.
  out.response.body.clear();
  return out;
}

// The phrase comes from this table and not from the server, so messages read the same over HTTP/2,
// which sends no reason phrase. A code outside the table, such as 299, gives "299 <unknown status
// code>".
std::string status_text(long code) {
  const char* reason = nullptr;
  switch (code) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 102: reason = "Processing"; break;
    case 103: reason = "Early Hints"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 207: reason = "Multi-Status"; break;
    case 208: reason = "Already Reported"; break;
    case 226: reason = "IM Used"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 305: reason = "Use Proxy"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 418: reason = "I'm a teapot"; break;
    case 421: reason = "Misdirected Request"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 423: reason = "Locked"; break;
    case 424: reason = "Failed Dependency"; break;
    case 426: reason = "Upgrade Required"; break;
    case 428: reason = "Precondition Required"; break;
    case 429: reason = "Too Many Requests"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 451: reason = "Unavailable For Legal Reasons"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    case 506: reason = "Variant Also Negotiates"; break;
    case 507: reason = "Insufficient Storage"; break;
    case 508: reason = "Loop Detected"; break;
    case 510: reason = "Not Extended"; break;
    case 511: reason = "Network Authentication Required"; break;
    default: break;
  }
  return std::to_string(code) + " " + (reason != nullptr ? reason : "<unknown status code>");
}

}  // namespace vdb
