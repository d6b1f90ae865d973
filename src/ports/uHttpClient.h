#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

typedef void CURL;
typedef void CURLM;
struct curl_slist;

// An HTTP(S) client over libcurl for one request at a time, with an abort that another
// thread may call while the request runs. Certificates are verified; only http and https
// addresses are followed.
//
// Threads: Request, Clear and the setters run in one thread at a time (the port's request
// thread, or the main thread while connecting); Abort may come from any thread.
class THttpClient {
 public:
  // A longer response body is cut here; the connection is still read to its end.
  static constexpr size_t MaxResponseBody = size_t(1) << 20;

  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  void SetCredentials(std::string userName, std::string password);
  // Empties request body and response, and forgets an earlier Abort.
  void Clear();
  void SetRequestBody(std::string_view body) { Body.assign(body); }
  void SetConnectTimeout(int ms) { ConnectTimeoutMs = ms; }
  // A flag that ends a running request as Abort does (the owning thread's stop request).
  void SetCancelFlag(const std::atomic<bool>* flag) { Cancel = flag; }
  // "GET" or "POST" (with the request body). True when the transfer completed, whatever
  // the status code.
  bool Request(std::string_view method, const std::string& url);
  const std::string& ResponseBody() const { return Response; }
  // After a failed Request: whether the host name could not be resolved, and libcurl's text
  // for the failure ("Timeout was reached", "aborted").
  bool HostNotFound() const { return LastHostNotFound; }
  const std::string& LastErrorText() const { return ErrorText; }
  // Any thread: ends the running request (its connection is closed) or the next one.
  void Abort();

 private:
  static size_t onData(char* data, size_t size, size_t count, void* self);
  bool Stopped() const;

  CURL* Easy = nullptr;
  CURLM* Multi = nullptr;
  curl_slist* PostHeaders = nullptr;  // the body's type, for every POST
  std::string UserName;
  std::string Password;
  std::string Body;
  std::string Response;
  int ConnectTimeoutMs = 1000;
  std::string ErrorText;
  bool LastHostNotFound = false;
  std::atomic<bool> Aborted{false};
  const std::atomic<bool>* Cancel = nullptr;
};
