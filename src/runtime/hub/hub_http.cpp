#include "runtime/hub/hub_http.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace murvel::hub::http {

namespace {

struct Sink {
  std::string* body;
  std::size_t limit;
  bool overflow = false;
};

std::size_t toString(char* data, std::size_t size, std::size_t count, void* target) {
  auto* sink = static_cast<Sink*>(target);
  std::size_t n = size * count;
  if (sink->body->size() + n > sink->limit) {
    sink->overflow = true;
    return 0;
  }
  sink->body->append(data, n);
  return n;
}

// Connections close on exec, as the files do: programs we start must not inherit them.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void configure(CURL* curl, const Options& o) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, o.httpsOnlyRedirects ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, o.connectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, o.stallSeconds);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
}

std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* target) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(target);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) headers->clear();  // a new response after a redirect
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    auto first = value.find_first_not_of(" \t");
    auto last = value.find_last_not_of(" \t\r\n");
    (*headers)[name] = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
  }
  return size * count;
}

int stopCheck(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

Response get(const std::string& url, const Options& options, std::stop_token stop, std::size_t maxBytes) {
  globalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw HubError(HubError::Kind::io, "Netzwerkzugriff konnte nicht eingerichtet werden.");
  Response r;
  Sink sink{&r.body, maxBytes};
  configure(curl.get(), options);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &toString);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &collectHeader);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &stopCheck);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &stop);
  CURLcode rc = curl_easy_perform(curl.get());
  if (sink.overflow) throw HubError(HubError::Kind::server, "Antwort des Modell-Servers ist zu groß.");
  if (rc != CURLE_OK) throw transportError(rc, stop.stop_requested());
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
  return r;
}

HubError statusError(long status, const std::string& errorCode, const std::string& what) {
  std::string code = " (HTTP " + std::to_string(status) + ")";
  if (errorCode == "RepoNotFound" || errorCode == "RevisionNotFound" || errorCode == "EntryNotFound" ||
      status == 404)
    return HubError(HubError::Kind::notFound, "Nicht gefunden: " + what + code);
  if (errorCode == "GatedRepo" || status == 401 || status == 403)
    return HubError(HubError::Kind::unauthorized,
                    "Zugriff verweigert: " + what + " ist geschützt oder verlangt eine Anmeldung" + code);
  return HubError(HubError::Kind::server, "Der Modell-Server meldet einen Fehler für " + what + code);
}

HubError transportError(CURLcode code, bool stopped) {
  if (stopped || code == CURLE_ABORTED_BY_CALLBACK)
    return HubError(HubError::Kind::cancelled, "Download abgebrochen.");
  return HubError(HubError::Kind::network,
                  std::string("Keine Verbindung zum Modell-Server (") + curl_easy_strerror(code) + ")");
}

std::string escapePath(const std::string& path) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  std::string out;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    char* part = curl_easy_escape(curl.get(), path.data() + at, static_cast<int>(end - at));
    if (!out.empty() || at > 0) out += '/';
    out += part ? part : "";
    curl_free(part);
    at = end + 1;
  }
  return out;
}

}  // namespace murvel::hub::http
