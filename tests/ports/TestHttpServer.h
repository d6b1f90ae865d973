#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace porttest {

// A small HTTP/1.1 server on 127.0.0.1 for the URL port's tests: one thread per connection,
// every answer closes its connection. The handler decides the answer; every request is kept
// with all its header lines.
class TestHttpServer {
 public:
  struct Request {
    std::string method, path, authorization, contentType, body;
    std::vector<std::string> headers;  // every header line as it came
  };
  struct Response {
    int status = 200;
    std::string body;
    int delayMs = 0;            // wait before answering (cut short when the server stops)
    std::string location = {};  // a Location header, for redirects
  };
  using Handler = std::function<Response(const Request&)>;

  explicit TestHttpServer(Handler h = {}) : handler(std::move(h)) {
    listenFd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listenFd, 64);
    socklen_t len = sizeof a;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    acceptor = std::thread([this] { acceptLoop(); });
  }
  ~TestHttpServer() {
    {
      std::lock_guard l(lock);
      stopping = true;
    }
    wake.notify_all();
    acceptor.join();
    for (auto& t : workers) t.join();
    close(listenFd);
  }

  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  void setHandler(Handler h) {
    std::lock_guard l(lock);
    handler = std::move(h);
  }
  std::vector<Request> requests() {
    std::lock_guard l(lock);
    return seen;
  }
  size_t count(const std::string& method) {
    std::lock_guard l(lock);
    size_t n = 0;
    for (const auto& r : seen) n += r.method == method;
    return n;
  }

  uint16_t port = 0;

 private:
  void acceptLoop() {
    for (;;) {
      {
        std::lock_guard l(lock);
        if (stopping) return;
      }
      pollfd p{listenFd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int fd = accept(listenFd, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard l(lock);
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string in;
    char buf[65536];
    size_t headerEnd;
    auto more = [&] {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return false;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in.append(buf, static_cast<size_t>(n));
      return true;
    };
    while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos)
      if (!more()) return finish(fd);
    Request r;
    const std::string head = in.substr(0, headerEnd);
    r.method = head.substr(0, head.find(' '));
    const size_t p1 = head.find(' ') + 1;
    r.path = head.substr(p1, head.find(' ', p1) - p1);
    size_t length = 0;
    for (size_t pos = head.find("\r\n"); pos != std::string::npos;) {
      const size_t next = head.find("\r\n", pos + 2);
      const std::string line =
          head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      r.headers.push_back(line);
      const std::string lower = lowerCase(line.substr(0, line.find(':')));
      const std::string value =
          line.find(": ") == std::string::npos ? "" : line.substr(line.find(": ") + 2);
      if (lower == "content-length") length = std::stoul(value);
      if (lower == "authorization") r.authorization = value;
      if (lower == "content-type") r.contentType = value;
      pos = next;
    }
    while (in.size() < headerEnd + 4 + length)
      if (!more()) return finish(fd);
    r.body = in.substr(headerEnd + 4, length);

    Handler h;
    {
      std::lock_guard l(lock);
      seen.push_back(r);
      h = handler;
    }
    const Response resp = h ? h(r) : Response{};
    if (resp.delayMs > 0) {
      std::unique_lock l(lock);
      wake.wait_for(l, std::chrono::milliseconds(resp.delayMs), [this] { return stopping; });
    }
    const std::string out =
        "HTTP/1.1 " + std::to_string(resp.status) +
        (resp.status == 401 ? " Unauthorized\r\nWWW-Authenticate: Basic realm=\"t\"" : " OK") +
        (resp.location.empty() ? "" : "\r\nLocation: " + resp.location) +
        "\r\nContent-Length: " + std::to_string(resp.body.size()) +
        "\r\nConnection: close\r\n\r\n" + resp.body;
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    finish(fd);
  }

  static void finish(int fd) {
    shutdown(fd, SHUT_WR);
    close(fd);
  }
  static std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  }

  int listenFd = -1;
  std::mutex lock;  // guards everything below
  std::condition_variable wake;
  bool stopping = false;
  Handler handler;
  std::vector<Request> seen;
  std::vector<std::thread> workers;
  std::thread acceptor;
};

}  // namespace porttest
