#include "local_https.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace vb_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// A TCP socket bound to 127.0.0.1 on a port the system picks; the port in *port.
int bound_loopback_socket(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in addr lets the system choose a free port, which getsockname then reads back.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// Reads nothing but the client's hang-up (or whatever it still sends), for at most 90 s.
void wait_for_hang_up(SSL* ssl, int fd) {
  char buf[512];
  // 900 polls of 100 ms make the 90 s limit; the loop ends once SSL_read returns 0 or less, as a
  // closed connection gives.
  for (int waited = 0; waited < 90000; waited += 100) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && SSL_read(ssl, buf, sizeof buf) <= 0) return;
  }
}

}  // namespace

TestCertificate::TestCertificate() {
  key = EVP_EC_gen("P-256");
  cert = X509_new();
  // Version value 2 means X.509 v3, which the extensions below need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour before now until a day after, so it is already valid when used.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject, and signing with its own key below, make the certificate self-signed.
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

  server = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(server, cert);
  SSL_CTX_use_PrivateKey(server, key);

  // The process id in the file name keeps concurrent test processes from sharing one bundle.
  bundle = fs::temp_directory_path() / ("vb-http-test-" + std::to_string(getpid()) + ".pem");
  FILE* out = std::fopen(bundle.c_str(), "w");
  PEM_write_X509(out, cert);
  std::fclose(out);
}

TestCertificate::~TestCertificate() {
  fs::remove(bundle);
  SSL_CTX_free(server);
  X509_free(cert);
  EVP_PKEY_free(key);
}

Server::Server(Serve serve) : serve_(std::move(serve)) {
  fd_ = bound_loopback_socket(&port_);
  listen(fd_, 16);
  thread_ = std::thread([this] {
    // The 50 ms poll timeout lets the loop see stop_ even when nobody connects; connections are
    // counted, then served one at a time on this thread.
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

Server::~Server() {
  // stop_ must be set before the join, or the thread would never leave its loop.
  stop_ = true;
  thread_.join();
  close(fd_);
}

int closed_port() {
  int port = 0;
  // The port was free a moment ago and, once the socket closes without listening, nothing listens
  // on it.
  close(bound_loopback_socket(&port));
  return port;
}

std::string request_target(const std::function<int(char*, int)>& read) {
  std::string head;
  char buf[1024];
  // A read returning 0 or less before the blank line ending the header gives an empty target.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int n = read(buf, sizeof buf);
    if (n <= 0) return {};
    head.append(buf, n);
  }
  // The target is the text between the first two spaces of the request line, e.g. "/feed" from
  // "GET /feed HTTP/1.1".
  const std::size_t from = head.find(' ') + 1;
  return head.substr(from, head.find(' ', from) - from);
}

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
      // An empty reply writes nothing, so the client waits for an answer that never comes.
      if (!reply.bytes.empty()) {
        SSL_write(ssl, reply.bytes.data(), static_cast<int>(reply.bytes.size()));
      }
      // stall holds the connection until the client hangs up, and close_notify sends a TLS
      // shutdown; otherwise the connection is closed with no TLS shutdown.
      if (reply.stall) {
        wait_for_hang_up(ssl, fd);
      } else if (reply.close_notify) {
        SSL_shutdown(ssl);
      }
    }
    SSL_free(ssl);
  };
}

ChildRun in_trusting_child(const fs::path& bundle, const std::function<std::string()>& work,
                           std::chrono::seconds deadline) {
  ChildRun run;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // A mount namespace alone needs privilege; failing that, a user namespace comes with it,
    // mapping the caller's uid and gid to root, with setgroups denied before gid_map is written.
    bool isolated = unshare(CLONE_NEWNS) == 0;
    if (!isolated && unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
      isolated = true;
    }
    // Making every mount private keeps the bind mount out of the parent's namespace; the bind then
    // puts the test bundle at the system bundle path.
    isolated = isolated && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount(bundle.c_str(), kSystemBundle, nullptr, MS_BIND, nullptr) == 0;
    // A child that cannot isolate exits without writing, so the parent sees no output and leaves
    // isolated false.
    if (!isolated) _exit(0);
    (void)!write(pipe_fds[1], "I", 1);
    alarm(static_cast<unsigned>(deadline.count()));  // its default action ends the child
    const std::string out = work();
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
  // Reading ends at end of file, once the child's write end is closed.
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) in.append(buf, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.isolated = !in.empty();
  // A child ended by the alarm signal did not exit normally, so finished is false.
  run.finished = WIFEXITED(status);
  if (run.isolated) run.out = in.substr(1);
  return run;
}

// Each field is written as size:bytes, so fields may hold colons or any bytes; {"1","ab:"} packs
// to "1:13:ab:".
std::string pack(const std::vector<std::string>& fields) {
  std::string out;
  for (const std::string& field : fields) out += std::to_string(field.size()) + ":" + field;
  return out;
}

// Reads the decimal size up to each colon, then takes exactly that many bytes; "1:13:ab:" yields
// "1" and then "ab:".
std::vector<std::string> unpack(const std::string& packed) {
  std::vector<std::string> fields;
  for (std::size_t at = 0; at < packed.size();) {
    const std::size_t colon = packed.find(':', at);
    const std::size_t size = std::stoul(packed.substr(at, colon - at));
    fields.push_back(packed.substr(colon + 1, size));
    at = colon + 1 + size;
  }
  return fields;
}

}  // namespace vb_test
