/*
 * A small HTTP or HTTPS server on the loopback address that records what clients send and replies
 * with one configurable answer. An accept thread starts a worker thread per connection; each
 * worker reads one request, stores it, sends the current answer and closes. A mutex guards the
 * answer and the recorded requests, which the test's thread shares with the workers. A stop flag,
 * polled in the waiting loops, lets the destructor join all threads. In TLS mode the certificate
 * comes from a throwaway authority made with the openssl tool.
 */
#include "fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vdb::test {

namespace fs = std::filesystem;

namespace {

// The test certificate authority and the fakes' certificate, made once in a
// folder that goes away when the test program ends.
struct TestPki {
  TestPki() { make(*this); }
  ~TestPki() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  std::string dir, ca, cert, key;

 private:
  static void make(TestPki& t) {
    char tmpl[] = "/tmp/vdb-fake-pki-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    t.dir = tmpl;
    t.ca = t.dir + "/ca.pem";
    t.cert = t.dir + "/server.pem";
    t.key = t.dir + "/server-key.pem";
    const std::string d = t.dir;
    const std::string script =
        "set -e; cd '" + d + "'; "
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=VelmoraDB test CA' "
        "-keyout ca-key.pem -out ca.pem >/dev/null 2>&1; "
        "openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout server-key.pem -out server.csr "
        ">/dev/null 2>&1; "
        "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > ext.cnf; "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 2 "
        "-extfile ext.cnf -out server.pem >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) throw std::runtime_error("cannot make the test certificates");
  }
};

// Built on the first call, by whichever thread gets there first, and then shared. Tests that use
// only plain HTTP and never ask for the CA file don't run openssl at all.
const TestPki& pki() {
  static const TestPki p;
  return p;
}

// A byte stream over a plain socket or a TLS session.
struct Stream {
  int fd;
  SSL* ssl = nullptr;
  long read(char* buf, size_t n) { return ssl ? SSL_read(ssl, buf, static_cast<int>(n)) : ::read(fd, buf, n); }
  // Loops because a single send may take only part of the data. False means the peer is gone or
  // the write failed, and the caller stops sending.
  bool write(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      long n = ssl ? SSL_write(ssl, s.data() + off, static_cast<int>(s.size() - off))
                   : ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
};

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char can hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const std::string& test_ca_file() { return pki().ca; }

// `name` must be in lower case, since handle() stores header names that way. The first match wins,
// and a missing header looks the same as an empty one; has_header() tells them apart.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return "";
}

bool RecordedRequest::has_header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return true;
  }
  return false;
}

FakeHttpServer::FakeHttpServer(bool tls) : tls_(tls) {
  // A client that gives up mid-answer closes the socket; TLS writes to it
  // would otherwise end the whole test program.
  ::signal(SIGPIPE, SIG_IGN);
  if (tls_) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(ctx, pki().cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, pki().key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("cannot load the fake server's certificate");
    }
    ssl_ctx_ = ctx;
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, read back below with getsockname, so several servers
  // can run side by side.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because the thread uses the listening socket and the TLS context. Clients can
  // connect as soon as the constructor returns.
  thread_ = std::thread([this] { serve(); });
}

// The order matters. The accept thread is joined first, as it is the one that adds to workers_;
// then the workers; only then are the socket and the TLS context they use released.
FakeHttpServer::~FakeHttpServer() {
  stop_ = true;
  thread_.join();
  for (std::thread& w : workers_) w.join();
  ::close(listen_fd_);
  if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string FakeHttpServer::origin() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Applies to requests that finish arriving from now on. A worker already waiting out its delay
// keeps the copy it took.
void FakeHttpServer::answer(FakeAnswer a) {
  std::lock_guard<std::mutex> lock(mu_);
  answer_ = std::move(a);
}

// Requests are recorded before their answer is sent, so a client that has its response can count
// on finding its request here.
std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void FakeHttpServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit is how often the loop gets to look at stop_ when nobody connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    workers_.emplace_back([this, fd] { handle(fd); });
  }
}

void FakeHttpServer::handle(int fd) {
  // Sleeps that end early when the server stops.
  auto nap = [this](int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  // A read gives up after 200 ms, so the loops below can check stop_ and count idle rounds: 50 of
  // them make about 10 seconds for a silent client.
  timeval tv{0, 200000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  Stream s{fd};
  if (tls_) {
    s.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    SSL_set_fd(s.ssl, fd);
    int rc = -1;
    for (int i = 0; i < 50 && !stop_; ++i) {
      rc = SSL_accept(s.ssl);
      if (rc == 1) break;
      int e = SSL_get_error(s.ssl, rc);
      // WANT_READ here means the receive timeout passed in the middle of the handshake, so it is
      // tried again; other errors end the connection.
      if (e != SSL_ERROR_WANT_READ) break;
    }
    if (rc != 1) {
      SSL_free(s.ssl);
      ::close(fd);
      return;
    }
  }
  std::string in;
  char buf[16384];
  size_t head_end = std::string::npos;
  size_t want = 0;
  RecordedRequest req;
  for (int idle = 0; !stop_ && idle < 50;) {
    long n = s.read(buf, sizeof buf);
    if (n <= 0) {
      ++idle;
      continue;
    }
    in.append(buf, static_cast<size_t>(n));
    if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
      size_t line_end = in.find("\r\n");
      std::string first = in.substr(0, line_end);
      // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters from
      // 4, query included.
      size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
      req.method = first.substr(0, sp1);
      req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
      size_t pos = line_end + 2;
      while (pos < head_end) {
        size_t e = in.find("\r\n", pos);
        std::string line = in.substr(pos, e - pos);
        size_t colon = line.find(':');
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        req.headers.emplace_back(lower(line.substr(0, colon)), value);
        pos = e + 2;
      }
      const std::string cl = req.header("content-length");
      // The total size to wait for: with the head ending at 100 and a Content-Length of 5 it is
      // 100 + 4 + 5 = 109. Without that header, reading stops once the head is complete.
      want = head_end + 4 + (cl.empty() ? 0 : std::stoul(cl));
    }
    if (head_end != std::string::npos && in.size() >= want) break;
  }
  // A request whose body stops short is still recorded and answered with what arrived; without a
  // complete head there is neither record nor reply.
  if (head_end != std::string::npos) {
    req.body = in.substr(head_end + 4);
    FakeAnswer a;
    {
      // Held only for the copy, so that a delayed answer doesn't block other workers or the test's
      // own calls.
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(req);
      a = answer_;
    }
    nap(a.delay_ms);
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + a.reason + "\r\n";
    for (const auto& [k, v] : a.headers) head += k + ": " + v + "\r\n";
    // Without the length, the client can tell the end of the body only by the connection closing.
    if (!a.close_delimited) head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!stop_ && s.write(head)) {
      nap(a.stall_ms);
      if (a.drip_ms <= 0) {
        if (!stop_) s.write(a.body);
      } else {
        // Sends one byte per write with a pause after each: 10 bytes at a drip_ms of 100 take
        // about a second.
        for (size_t i = 0; i < a.body.size() && !stop_ && s.write(a.body.substr(i, 1)); ++i) nap(a.drip_ms);
      }
    }
  }
  if (s.ssl) {
    // Sends the TLS close notice, by which a client tells a finished body from a cut-off one.
    SSL_shutdown(s.ssl);
    SSL_free(s.ssl);
  }
  ::close(fd);
}

}  // namespace vdb::test
