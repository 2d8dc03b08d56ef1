// The updater's HTTP client, the real libcurl against small servers on 127.0.0.1: an HTTPS
// server with a certificate made here, a TCP server that answers a TLS greeting with
// garbage, a plain HTTP server, and a closed port. The client runs in a child process with
// the certificate bind-mounted over the system's CA bundle in a mount namespace of its own,
// so nothing in the client is switched for the test.
#include "platform/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// A self-signed certificate for 127.0.0.1 with its key.
struct TestCertificate {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  fs::path bundle;  // the certificate as PEM, to lie over the system's bundle

  TestCertificate() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    const std::pair<int, const char*> extensions[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_subject_key_identifier, "hash"},
        {NID_subject_alt_name, "IP:127.0.0.1"},
    };
    for (const auto& [nid, value] : extensions) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());

    bundle = fs::temp_directory_path() / ("vb-http-test-" + std::to_string(getpid()) + ".pem");
    FILE* out = std::fopen(bundle.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
  }
  ~TestCertificate() {
    fs::remove(bundle);
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// A TCP socket bound to 127.0.0.1 on a port the system picks; the port in *port.
int bound_loopback_socket(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// A listening socket on 127.0.0.1 and a thread that serves its connections one by one.
class Server {
 public:
  using Serve = std::function<void(int fd)>;

  explicit Server(Serve serve) : serve_(std::move(serve)) {
    fd_ = bound_loopback_socket(&port_);
    listen(fd_, 16);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int conn = accept(fd_, nullptr, nullptr);
        if (conn < 0) continue;
        ++connections_;
        serve_(conn);
        close(conn);
      }
    });
  }
  ~Server() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }

  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  Serve serve_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A port on which nobody listens.
int closed_port() {
  int port = 0;
  close(bound_loopback_socket(&port));
  return port;
}

// Reads a request's head and returns its target ("/path").
template <typename Read>
std::string request_target(Read read) {
  std::string head;
  char buf[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int n = read(buf, sizeof buf);
    if (n <= 0) return {};
    head.append(buf, n);
  }
  const std::size_t from = head.find(' ') + 1;
  return head.substr(from, head.find(' ', from) - from);
}

// What the HTTPS server sends for a target: the bytes, and whether the TLS session is
// ended properly afterwards (a body cut short just drops the connection).
struct Reply {
  std::string bytes;
  bool close_notify = true;
};

Reply redirect(const std::string& location) {
  return {"HTTP/1.1 302 Found\r\nLocation: " + location +
          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
}

Reply ok(const std::string& body) {
  return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\n\r\n" + body};
}

Server::Serve https_serve(SSL_CTX* ctx, std::function<Reply(const std::string&)> route) {
  return [ctx, route = std::move(route)](int fd) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      const std::string target =
          request_target([ssl](char* buf, int size) { return SSL_read(ssl, buf, size); });
      const Reply reply = route(target);
      SSL_write(ssl, reply.bytes.data(), static_cast<int>(reply.bytes.size()));
      if (reply.close_notify) SSL_shutdown(ssl);
    }
    SSL_free(ssl);
  };
}

// Runs http_get in a child process that trusts `bundle` in place of the system's CAs.
// Returns nullopt when this machine allows no private mount namespace.
std::optional<vb::HttpResult> get_trusting(const fs::path& bundle, const std::string& url) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    bool isolated = unshare(CLONE_NEWNS) == 0;
    if (!isolated && unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
      isolated = true;
    }
    isolated = isolated && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount(bundle.c_str(), kSystemBundle, nullptr, MS_BIND, nullptr) == 0;
    std::string out;
    if (isolated) {
      const vb::HttpResult r =
          vb::platform::http_get(url, {{"accept", "application/json"}}, "varrow-beacon/0.1.1");
      for (const std::string& field : {std::string(r.sent ? "1" : "0"), std::to_string(r.status),
                                       std::string(r.body_read ? "1" : "0"), r.error, r.body}) {
        out += std::to_string(field.size()) + ":" + field;
      }
    }
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t n = write(pipe_fds[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += n;
    }
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string in;
  char buf[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) in.append(buf, n);
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
  if (in.empty()) return std::nullopt;

  std::vector<std::string> fields;
  for (std::size_t at = 0; at < in.size();) {
    const std::size_t colon = in.find(':', at);
    const std::size_t size = std::stoul(in.substr(at, colon - at));
    fields.push_back(in.substr(colon + 1, size));
    at = colon + 1 + size;
  }
  vb::HttpResult r;
  r.sent = fields.at(0) == "1";
  r.status = std::stol(fields.at(1));
  r.body_read = fields.at(2) == "1";
  r.error = fields.at(3);
  r.body = fields.at(4);
  return r;
}

class HttpClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certificate_ = new TestCertificate;
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, certificate_->cert);
    SSL_CTX_use_PrivateKey(ctx_, certificate_->key);
  }
  static void TearDownTestSuite() {
    SSL_CTX_free(ctx_);
    delete certificate_;
  }

  static TestCertificate* certificate_;
  static SSL_CTX* ctx_;
};

TestCertificate* HttpClient::certificate_ = nullptr;
SSL_CTX* HttpClient::ctx_ = nullptr;

TEST_F(HttpClient, FailuresCarryTheHttpLayersTexts) {
  const int nobody = closed_port();
  // Plain HTTP would answer an offer; the client must never speak to it.
  Server plain([](int fd) {
    request_target([fd](char* buf, int size) { return static_cast<int>(read(fd, buf, size)); });
    const std::string answer = ok("{\"version\":\"9.9.9\"}").bytes;
    (void)!write(fd, answer.data(), answer.size());
  });
  // Answers the TLS greeting with what no TLS server says.
  Server garbage([](int fd) {
    char buf[512];
    (void)!read(fd, buf, sizeof buf);
    const std::string junk = "HTTP/1.1 400 Bad Request\r\n\r\nthis is no TLS\r\n";
    (void)!write(fd, junk.data(), junk.size());
  });
  const std::string plain_base = "http://127.0.0.1:" + std::to_string(plain.port());
  const std::string garbage_base = "https://127.0.0.1:" + std::to_string(garbage.port());
  const std::string nobody_base = "https://127.0.0.1:" + std::to_string(nobody);
  Server https(https_serve(ctx_, [&](const std::string& target) -> Reply {
    if (target == "/feed") return ok("{\"version\":\"0.2.0\"}");
    if (target == "/hop") return redirect("/feed");
    if (target == "/missing") return {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"};
    if (target == "/cut") {
      return {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b", false};
    }
    if (target == "/hop-to-cut") return redirect("/cut");
    if (target == "/loop") return redirect("/loop");
    if (target == "/to-nobody") return redirect(nobody_base + "/latest.json");
    if (target == "/to-garbage") return redirect(garbage_base + "/latest.json");
    if (target == "/to-plain") return redirect(plain_base + "/latest.json");
    return {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"};
  }));
  const std::string base = "https://127.0.0.1:" + std::to_string(https.port());

  struct Case {
    const char* name;
    std::string url;
    bool sent;
    long status;
    bool body_read;
    std::string body;
    const char* error;  // the text before " for url (URL)"; "" for none
  };
  const Case cases[] = {
      {"an answer", base + "/feed", true, 200, true, "{\"version\":\"0.2.0\"}", ""},
      {"an answer after an https redirect", base + "/hop", true, 200, true,
       "{\"version\":\"0.2.0\"}", ""},
      {"a status outside 2xx is an answer", base + "/missing", true, 404, true, "gone", ""},
      {"a closed port", nobody_base + "/latest.json", false, 0, true, "", "error sending request"},
      {"a server that speaks no TLS", garbage_base + "/latest.json", false, 0, true, "",
       "error sending request"},
      {"plain http asked for", plain_base + "/pkg", false, 0, true, "", "error sending request"},
      {"a body cut short", base + "/cut", true, 200, false, "", "request or response body error"},
      {"a body cut short after a redirect", base + "/hop-to-cut", true, 200, false, "",
       "request or response body error"},
      {"too many redirects", base + "/loop", false, 0, true, "", "error following redirect"},
      {"a redirect to a closed port", base + "/to-nobody", false, 0, true, "",
       "error following redirect"},
      {"a redirect to a server that speaks no TLS", base + "/to-garbage", false, 0, true, "",
       "error following redirect"},
      {"a redirect to plain http", base + "/to-plain", false, 0, true, "",
       "error following redirect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = get_trusting(certificate_->bundle, c.url);
    if (!r) GTEST_SKIP() << "no private mount namespace on this machine";
    EXPECT_EQ(r->sent, c.sent);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body_read, c.body_read);
    if (c.body_read) {
      EXPECT_EQ(r->body, c.body);
    }
    EXPECT_EQ(r->error, *c.error ? std::string(c.error) + " for url (" + c.url + ")" : "");
  }
  EXPECT_EQ(plain.connections(), 0) << "plain http was spoken to";
}

}  // namespace
