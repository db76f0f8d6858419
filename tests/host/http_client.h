// A real HTTP client (libcurl) for the live view's tests: GET and form POST against 127.0.0.1.
#pragma once

#include <string>

#include <curl/curl.h>

namespace tvx::hosttest {

struct HttpReply {
  long status = 0;  // 0: no answer (connection refused, timeout)
  std::string contentType;
  std::string body;
};

inline size_t appendBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// form empty: GET, else POST of application/x-www-form-urlencoded data.
inline HttpReply httpRequest(const std::string& url, const std::string& form = "") {
  HttpReply reply;
  CURL* curl = curl_easy_init();
  if (!curl) return reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  if (!form.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) reply.contentType = type;
  }
  curl_easy_cleanup(curl);
  return reply;
}

inline std::string liveUrl(unsigned port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// PNG file bytes start so.
inline bool looksLikePng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

}  // namespace tvx::hosttest
