// A local HTTP or HTTPS server for the tests of the outside services: it
// records every request and answers with whatever the test sets, including a
// delay before the head, a stall between head and body, and a body that
// drips out byte by byte. It serves on
// 127.0.0.1 only. Thread-safe: the test thread sets answers and reads the
// record while the server thread serves.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vdb::test {

struct FakeAnswer {
  int status = 200;
  std::string reason = "OK";  // the status line's phrase, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int delay_ms = 0;  // before the head
  int stall_ms = 0;  // after the head, before the body
  int drip_ms = 0;   // when set, the body goes out one byte at a time, this far apart
  // No Content-Length: the body ends when the connection closes.
  bool close_delimited = false;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  // The value of header `name` (lower case), or "" when absent.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

class FakeHttpServer {
 public:
  // Starts serving on a free port; with `tls`, HTTPS with a certificate for
  // 127.0.0.1 signed by test_ca_file().
  explicit FakeHttpServer(bool tls);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string origin() const;
  // The answer to every later request.
  void answer(FakeAnswer a);
  std::vector<RecordedRequest> requests() const;

 private:
  void serve();
  void handle(int fd);

  bool tls_;
  int listen_fd_ = -1;
  int port_ = 0;
  void* ssl_ctx_ = nullptr;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  FakeAnswer answer_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread thread_;
};

// The certificate authority (PEM file) that signs the HTTPS fakes'
// certificates; made once per test process.
const std::string& test_ca_file();

}  // namespace vdb::test
