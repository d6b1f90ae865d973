#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

typedef void CURL;
typedef void CURLM;
struct curl_slist;

// Why a request failed.
enum class THttpFailure {
  None,
  Aborted,  // Abort, the cancel flag or the watchdog
  HostNotFound,
  CertificateRefused,  // the peer's certificate (or its name) was not vouched for
  CaFileUnreadable,    // the CA file cannot be read or holds no certificate
  RedirectRefused,     // to another host without https; RedirectTarget names it
  TooManyRedirects,
  Other,
};

// An HTTP(S) client over libcurl for one request at a time, with an abort that another
// thread may call while the request runs. Certificates are always verified. Redirects are
// followed only to the same scheme and host or to https, at most MaxRedirects hops, and a
// POST stays a POST with its body on every hop (a 303 asks for its answer with a GET). The
// user name and password go only to the host of the address asked for.
//
// Threads: Request, Clear and the setters run in one thread at a time (the port's request
// thread, or the main thread while connecting); Abort may come from any thread.
class THttpClient {
 public:
  // A longer response body is cut here; the connection is still read to its end.
  static constexpr size_t MaxResponseBody = size_t(1) << 20;
  static constexpr int MaxRedirects = 5;

  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  void SetCredentials(std::string userName, std::string password);
  // Empties request body and response, and forgets an earlier Abort.
  void Clear();
  void SetRequestBody(std::string_view body) { Body.assign(body); }
  void SetConnectTimeout(int ms) { ConnectTimeoutMs = ms; }
  // The certificates that vouch for https peers. Empty: the file CURL_CA_BUNDLE or else
  // SSL_CERT_FILE names, as curl's own tool takes them, or the system's certificates. The
  // environment is read here, so call it where nothing changes the environment meanwhile.
  void SetCaFile(const std::string& file);
  // The file SetCaFile chose; empty: the system's certificates.
  const std::string& CaFileInUse() const { return CaFile; }
  // A flag that ends a running request as Abort does (the owning thread's stop request).
  void SetCancelFlag(const std::atomic<bool>* flag) { Cancel = flag; }
  // "GET" or "POST" (with the request body), following redirects as above. True when the
  // last transfer completed, whatever its status code; false for a redirect not followed.
  bool Request(std::string_view method, const std::string& url);
  const std::string& ResponseBody() const { return Response; }
  // The bytes of the last response body beyond MaxResponseBody, which ResponseBody lacks.
  size_t CutBytes() const { return Cut; }
  // After a failed Request: why, libcurl's text for it ("Timeout was reached", "aborted"),
  // and for a refused redirect the address it pointed to.
  THttpFailure Failure() const { return LastFailure; }
  bool HostNotFound() const { return LastFailure == THttpFailure::HostNotFound; }
  const std::string& LastErrorText() const { return ErrorText; }
  const std::string& RedirectTarget() const { return Target; }
  // Any thread: ends the running request (its connection is closed) or the next one.
  void Abort();

 private:
  static size_t onData(char* data, size_t size, size_t count, void* self);
  bool Stopped() const;
  // One transfer of `method` to `url`, without following, with the user name and password
  // when `credentials`; false with LastFailure set when it did not complete.
  bool transfer(std::string_view method, const std::string& url, bool credentials);

  CURL* Easy = nullptr;
  CURLM* Multi = nullptr;
  curl_slist* PostHeaders = nullptr;  // the body's type, for every POST
  std::string UserName;
  std::string Password;
  std::string Body;
  std::string Response;
  int ConnectTimeoutMs = 1000;
  std::string CaFile;  // empty: libcurl's own choice
  std::string ErrorText;
  std::string Target;
  char Detail[256] = {};  // libcurl's own words on the last failure (its error buffer)
  size_t Cut = 0;
  THttpFailure LastFailure = THttpFailure::None;
  std::atomic<bool> Aborted{false};
  const std::atomic<bool>* Cancel = nullptr;
};
