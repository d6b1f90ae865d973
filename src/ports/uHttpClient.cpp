#include "uHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

// Clients may be created in several threads, but the global set-up must run once, before the first
// handle.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TUrlParts {
  std::string Scheme, Host;
};

// Scheme and host (lower case) of an address; without a scheme it is http, as libcurl takes
// it. Empty when it is none.
TUrlParts partsOf(const std::string& url) {
  TUrlParts parts;
  CURLU* u = curl_url();
  if (!u) return parts;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK) {
    for (auto [part, into] :
         {std::pair{CURLUPART_SCHEME, &parts.Scheme}, std::pair{CURLUPART_HOST, &parts.Host}}) {
      char* text = nullptr;
      if (curl_url_get(u, part, &text, 0) == CURLUE_OK && text) {
        *into = text;
        for (char& c : *into) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      curl_free(text);
    }
  }
  curl_url_cleanup(u);
  return parts;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a redirect may lead: anywhere over https, which proves whom it reaches, or to the
// same host by the same scheme; never from https down to http, nor to another host in clear.
bool mayFollow(const TUrlParts& from, const TUrlParts& to) {
  if (to.Host.empty()) return false;
  if (to.Scheme == "https") return true;
  return to.Scheme == from.Scheme && to.Host == from.Host;
}

std::string environmentCaFile() {
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

THttpFailure failureOf(CURLcode rc) {
  switch (rc) {
    case CURLE_OK:
      return THttpFailure::None;
    case CURLE_COULDNT_RESOLVE_HOST:
      return THttpFailure::HostNotFound;
    // libcurl's own text for this code speaks of "SSL peer certificate or SSH remote key":
    // over https it is always the certificate or the name in it.
    case CURLE_PEER_FAILED_VERIFICATION:
      return THttpFailure::CertificateRefused;
    case CURLE_SSL_CACERT_BADFILE:
      return THttpFailure::CaFileUnreadable;
    default:
      return THttpFailure::Other;
  }
}

}  // namespace

static_assert(CURL_ERROR_SIZE <= 256, "THttpClient::Detail must hold libcurl's error buffer");

THttpClient::THttpClient() {
  globalInit();
  Easy = curl_easy_init();
  Multi = curl_multi_init();
  PostHeaders = curl_slist_append(nullptr, "Content-Type: text/plain; charset=utf-8");
}

THttpClient::~THttpClient() {
  if (Multi) curl_multi_cleanup(Multi);
  if (Easy) curl_easy_cleanup(Easy);
  curl_slist_free_all(PostHeaders);
  // Leave no copy of the password behind in freed memory.
  for (char& c : Password) c = 0;
}

void THttpClient::SetCredentials(std::string userName, std::string password) {
  UserName = std::move(userName);
  for (char& c : Password) c = 0;
  Password = std::move(password);
}

void THttpClient::SetCaFile(const std::string& file) {
  CaFile = file.empty() ? environmentCaFile() : file;
}

void THttpClient::Clear() {
  Body.clear();
  Response.clear();
  Cut = 0;
  Aborted.store(false, std::memory_order_release);
}

void THttpClient::Abort() {
  // The flag is set first; a loop woken before that would find no stop and wait again.
  Aborted.store(true, std::memory_order_release);
  // Thread-safe by libcurl's contract: breaks curl_multi_poll out of its wait.
  if (Multi) curl_multi_wakeup(Multi);
}

bool THttpClient::Stopped() const {
  return Aborted.load(std::memory_order_acquire) ||
         (Cancel && Cancel->load(std::memory_order_acquire));
}

size_t THttpClient::onData(char* data, size_t size, size_t count, void* self) {
  auto* c = static_cast<THttpClient*>(self);
  const size_t n = size * count;
  const size_t room = MaxResponseBody - std::min(MaxResponseBody, c->Response.size());
  const size_t taken = std::min(n, room);
  c->Response.append(data, taken);
  c->Cut += n - taken;
  return n;
}

bool THttpClient::Request(std::string_view method, const std::string& url) {
  Target.clear();
  const TUrlParts first = partsOf(url);
  TUrlParts here = first;
  std::string current = url;
  std::string_view hopMethod = method;
  for (int hop = 0;; ++hop) {
    // The password goes only to the host it was given for.
    if (!transfer(hopMethod, current, hop == 0 || here.Host == first.Host)) return false;
    long status = 0;
    char* next = nullptr;
    curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(Easy, CURLINFO_REDIRECT_URL, &next);
    if (!isRedirect(status) || !next) return true;
    // Copied now: the next transfer frees libcurl's text.
    Target = next;
    Response.clear();
    Cut = 0;
    const TUrlParts there = partsOf(Target);
    if (hop == MaxRedirects || !mayFollow(here, there)) {
      LastFailure =
          hop == MaxRedirects ? THttpFailure::TooManyRedirects : THttpFailure::RedirectRefused;
      ErrorText.clear();
      return false;
    }
    // A 303 points to the answer of a request that was carried out; the others ask for the
    // same request elsewhere, and a command turned into a GET would be lost.
    if (status == 303) hopMethod = "GET";
    current = Target;
    here = there;
  }
}

bool THttpClient::transfer(std::string_view method, const std::string& url, bool credentials) {
  Response.clear();
  Cut = 0;
  ErrorText = "aborted";
  LastFailure = THttpFailure::Aborted;
  Detail[0] = 0;
  if (!Easy || !Multi || Stopped()) return false;
  curl_easy_reset(Easy);
  curl_easy_setopt(Easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeoutMs));
  curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &THttpClient::onData);
  curl_easy_setopt(Easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, Detail);
  if (!CaFile.empty()) curl_easy_setopt(Easy, CURLOPT_CAINFO, CaFile.c_str());
  if (credentials && (!UserName.empty() || !Password.empty())) {
    curl_easy_setopt(Easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(Easy, CURLOPT_USERNAME, UserName.c_str());
    curl_easy_setopt(Easy, CURLOPT_PASSWORD, Password.c_str());
  }
  if (method == "POST") {
    curl_easy_setopt(Easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(Body.size()));
    curl_easy_setopt(Easy, CURLOPT_POSTFIELDS, Body.data());
    // libcurl's default is a web form, which form-decoding servers take apart at "&", "=",
    // "+" and "%" (and "#1F5;" becomes a field name): commands are plain text.
    curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, PostHeaders);
  } else {
    curl_easy_setopt(Easy, CURLOPT_HTTPGET, 1L);
  }

  if (curl_multi_add_handle(Multi, Easy) != CURLM_OK) return false;
  bool done = false;
  bool ok = false;
  while (!done && !Stopped()) {
    int running = 0;
    if (curl_multi_perform(Multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(Multi, &queued)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == Easy) {
        done = true;
        const CURLcode rc = m->data.result;
        ok = rc == CURLE_OK;
        LastFailure = failureOf(rc);
        ErrorText = ok ? std::string() : Detail[0] ? std::string(Detail) : curl_easy_strerror(rc);
      }
    }
    if (done || running == 0) break;
    // Short waits so a cancel flag set without a wake-up is still seen soon.
    if (curl_multi_poll(Multi, nullptr, 0, 100, nullptr) != CURLM_OK) break;
  }
  // Removing an unfinished transfer closes its connection.
  curl_multi_remove_handle(Multi, Easy);
  if (!ok) {
    Response.clear();
    Cut = 0;
  }
  return ok;
}
