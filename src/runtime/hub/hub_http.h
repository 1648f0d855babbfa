// Small libcurl helpers shared by the hub client: one GET into memory, error mapping.
#pragma once

#include <cstdint>
#include <map>
#include <stop_token>
#include <string>

#include <curl/curl.h>

#include "runtime/hub/hub_error.h"

namespace murvel::hub::http {

struct Options {
  long connectTimeoutSeconds = 20;
  long stallSeconds = 60;
  bool httpsOnlyRedirects = true;
};

struct Response {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names, last value wins
};

void globalInit();

// Applies the settings every request of ours uses: redirects (to https only when the
// endpoint is https), timeouts, protocols, no signals, sockets closed on exec.
void configure(CURL* curl, const Options& options);

// GET into memory (at most maxBytes). Throws HubError for transport failures.
Response get(const std::string& url, const Options& options, std::stop_token stop, std::size_t maxBytes);

// HubError for a failed HTTP status; `what` names the requested thing.
HubError statusError(long status, const std::string& errorCode, const std::string& what);
// HubError for a libcurl failure on `url`, in words a user understands.
HubError transportError(CURLcode code, bool stopped, const std::string& url);
// The German text for a libcurl failure reaching `host`; `networkUp` tells whether the
// machine has a route anywhere (without one, every name lookup fails too).
std::string transportText(CURLcode code, const std::string& host, bool networkUp);
// The host part of an address ("huggingface.co" for "https://huggingface.co/api/...").
std::string hostOf(const std::string& url);
// Whether the kernel knows a default route (IPv4 or IPv6).
bool hasDefaultRoute();

// Header callback target collecting headers of the final response.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* target);
// xferinfo callback that aborts when the std::stop_token given as user data fires.
int stopCheck(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

std::string escapePath(const std::string& path);  // percent-encodes each "/"-separated part

}  // namespace murvel::hub::http
