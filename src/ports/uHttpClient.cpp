#include "uHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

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

void THttpClient::Clear() {
  Body.clear();
  Response.clear();
  Aborted.store(false, std::memory_order_release);
}

void THttpClient::Abort() {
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
  c->Response.append(data, std::min(n, room));
  return n;
}

bool THttpClient::Request(std::string_view method, const std::string& url) {
  Response.clear();
  ErrorText = "aborted";
  LastHostNotFound = false;
  if (!Easy || !Multi || Stopped()) return false;
  curl_easy_reset(Easy);
  curl_easy_setopt(Easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeoutMs));
  curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &THttpClient::onData);
  curl_easy_setopt(Easy, CURLOPT_WRITEDATA, this);
  if (!UserName.empty() || !Password.empty()) {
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
        ok = m->data.result == CURLE_OK;
        ErrorText = ok ? std::string() : curl_easy_strerror(m->data.result);
        LastHostNotFound = m->data.result == CURLE_COULDNT_RESOLVE_HOST;
      }
    }
    if (done || running == 0) break;
    // Short waits so a cancel flag set without a wake-up is still seen soon.
    if (curl_multi_poll(Multi, nullptr, 0, 100, nullptr) != CURLM_OK) break;
  }
  // Removing an unfinished transfer closes its connection.
  curl_multi_remove_handle(Multi, Easy);
  if (!ok) Response.clear();
  return ok;
}
