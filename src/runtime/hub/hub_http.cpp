#include "runtime/hub/hub_http.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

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
  if (rc != CURLE_OK) throw transportError(rc, stop.stop_requested(), url);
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

HubError transportError(CURLcode code, bool stopped, const std::string& url) {
  if (stopped || code == CURLE_ABORTED_BY_CALLBACK)
    return HubError(HubError::Kind::cancelled, "Download abgebrochen.");
  return HubError(HubError::Kind::network, transportText(code, hostOf(url), hasDefaultRoute()));
}

std::string transportText(CURLcode code, const std::string& host, bool networkUp) {
  const std::string server = host.empty() ? "dem Modell-Server" : "dem Modell-Server „" + host + "“";
  const std::string named = host.empty() ? "Der Modell-Server" : "Der Modell-Server „" + host + "“";
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      if (!networkUp)
        return "Keine Internetverbindung. Verbinde den Rechner mit einem Netzwerk und versuche es erneut.";
      return named +
             " wurde nicht gefunden (Namensauflösung gescheitert). Prüfe die Internetverbindung oder die "
             "Adresse in HF_ENDPOINT.";
    case CURLE_COULDNT_CONNECT:
      if (!networkUp)
        return "Keine Internetverbindung. Verbinde den Rechner mit einem Netzwerk und versuche es erneut.";
      return "Keine Verbindung zu " + server + ": Er nimmt keine Verbindung an.";
    case CURLE_OPERATION_TIMEDOUT: return named + " antwortet nicht (Zeitüberschreitung). Versuche es später erneut.";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "Keine sichere Verbindung zu " + server + " möglich (Zertifikat oder Verschlüsselung).";
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return "Die Verbindung zu " + server + " ist abgebrochen. Versuche es erneut.";
    default: break;
  }
  return "Keine Verbindung zu " + server + " (Netzwerkfehler " + std::to_string(static_cast<int>(code)) + ").";
}

std::string hostOf(const std::string& url) {
  auto start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority.front() == '[') return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

bool hasDefaultRoute() {
  // /proc/net/route: destination 00000000 with a gateway flag; ipv6_route: destination ::/0.
  if (std::ifstream v4("/proc/net/route"); v4) {
    std::string line;
    std::getline(v4, line);
    while (std::getline(v4, line)) {
      std::istringstream fields(line);
      std::string iface, destination;
      if (fields >> iface >> destination && destination == "00000000") return true;
    }
  }
  if (std::ifstream v6("/proc/net/ipv6_route"); v6) {
    std::string line;
    while (std::getline(v6, line)) {
      std::istringstream fields(line);
      std::string destination, length;
      if (fields >> destination >> length && destination == std::string(32, '0') && length == "00" &&
          line.find(" lo") == std::string::npos)
        return true;
    }
  }
  return false;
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
