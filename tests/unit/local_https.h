// Small servers on 127.0.0.1 for the tests of the updater's real HTTP client: an HTTPS server
// with a certificate made here, plain TCP servers, a closed port; and a child process that
// trusts the certificate (bind-mounted over the system's CA bundle in a mount namespace of
// its own), so nothing in the client is switched for the test.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vb_test {

// A self-signed certificate for 127.0.0.1 with its key, and a server context that uses it.
struct TestCertificate {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  SSL_CTX* server = nullptr;
  std::filesystem::path bundle;  // the certificate as PEM, to lie over the system's bundle

  TestCertificate();
  ~TestCertificate();
};

// A listening socket on 127.0.0.1 and a thread that serves its connections one by one.
class Server {
 public:
  using Serve = std::function<void(int fd)>;

  explicit Server(Serve serve);
  ~Server();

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
int closed_port();

// Reads a request's head with `read` (as read(2)) and returns its target ("/path").
std::string request_target(const std::function<int(char*, int)>& read);

// What the HTTPS server sends for a target: the bytes; whether the TLS session is ended
// properly afterwards (a body cut short just drops the connection); whether it then falls
// silent, sending nothing more until the client hangs up.
struct Reply {
  std::string bytes;
  bool close_notify = true;
  bool stall = false;
};
Reply redirect(const std::string& location);
Reply ok(const std::string& body);

Server::Serve https_serve(SSL_CTX* ctx, std::function<Reply(const std::string& target)> route);

// What a child process of in_trusting_child gave back.
struct ChildRun {
  bool isolated = false;  // false: this machine allows no private mount namespace
  bool finished = false;  // false: killed at its deadline
  std::string out;        // what `work` returned
};

// Runs `work` in a child process that trusts `bundle` in place of the system's CAs.
ChildRun in_trusting_child(const std::filesystem::path& bundle,
                           const std::function<std::string()>& work,
                           std::chrono::seconds deadline = std::chrono::seconds(30));

// Texts packed into one and back, to cross from the child.
std::string pack(const std::vector<std::string>& fields);
std::vector<std::string> unpack(const std::string& packed);

}  // namespace vb_test
