#include "kit/core/foundation/network_failure.h"

#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace quorvin {

namespace {

// The errno names the kit can tell apart; numbers are this platform's.
const std::pair<int, const char*> kErrnoNames[] = {
    {ENETDOWN, "ENETDOWN"},         {ENETUNREACH, "ENETUNREACH"}, {ENETRESET, "ENETRESET"},
    {ECONNABORTED, "ECONNABORTED"}, {ECONNRESET, "ECONNRESET"},   {ENOTCONN, "ENOTCONN"},
    {ETIMEDOUT, "ETIMEDOUT"},       {EHOSTDOWN, "EHOSTDOWN"},     {EHOSTUNREACH, "EHOSTUNREACH"},
    {ECONNREFUSED, "ECONNREFUSED"}, {ENOENT, "ENOENT"},           {EACCES, "EACCES"},
    {ENOSPC, "ENOSPC"},             {EIO, "EIO"},                 {EINTR, "EINTR"},
};

// CURLcode values are part of libcurl's stable interface.
const std::pair<int, const char*> kCurlNames[] = {
    {1, "CURLE_UNSUPPORTED_PROTOCOL"}, {3, "CURLE_URL_MALFORMAT"},
    {5, "CURLE_COULDNT_RESOLVE_PROXY"}, {6, "CURLE_COULDNT_RESOLVE_HOST"},
    {7, "CURLE_COULDNT_CONNECT"},      {18, "CURLE_PARTIAL_FILE"},
    {22, "CURLE_HTTP_RETURNED_ERROR"}, {23, "CURLE_WRITE_ERROR"},
    {28, "CURLE_OPERATION_TIMEDOUT"},  {35, "CURLE_SSL_CONNECT_ERROR"},
    {42, "CURLE_ABORTED_BY_CALLBACK"}, {47, "CURLE_TOO_MANY_REDIRECTS"},
    {52, "CURLE_GOT_NOTHING"},         {55, "CURLE_SEND_ERROR"},
    {56, "CURLE_RECV_ERROR"},          {60, "CURLE_PEER_FAILED_VERIFICATION"},
};

const std::set<std::string, std::less<>> kPosixNetwork = {
    "ENETDOWN", "ENETUNREACH", "ENETRESET", "ECONNABORTED", "ECONNRESET",
    "ENOTCONN", "ETIMEDOUT",   "EHOSTDOWN", "EHOSTUNREACH",
};

// The counterparts of "timed out", "cannot find host", "DNS lookup failed", "cannot
// connect to host", "connection lost" and "secure connection failed".
const std::set<std::string, std::less<>> kCurlNetwork = {
    "CURLE_OPERATION_TIMEDOUT", "CURLE_COULDNT_RESOLVE_HOST", "CURLE_COULDNT_RESOLVE_PROXY",
    "CURLE_COULDNT_CONNECT",    "CURLE_SEND_ERROR",           "CURLE_RECV_ERROR",
    "CURLE_SSL_CONNECT_ERROR",
};

template <size_t N>
std::string nameOf(const std::pair<int, const char*> (&table)[N], int value, std::string_view domain) {
  for (const auto& [v, n] : table)
    if (v == value) return n;
  return std::string(domain) + "#" + std::to_string(value);
}

constexpr int kMaxExamined = 16;

}  // namespace

std::string errnoName(int errnoValue) { return nameOf(kErrnoNames, errnoValue, ErrorValue::posixDomain); }
std::string curlCodeName(int curlCode) { return nameOf(kCurlNames, curlCode, ErrorValue::curlDomain); }

ErrorValue ErrorValue::posix(int errnoValue) { return {std::string(posixDomain), errnoName(errnoValue), {}}; }
ErrorValue ErrorValue::curl(int curlCode) { return {std::string(curlDomain), curlCodeName(curlCode), {}}; }

ErrorValue ErrorValue::from(const std::exception_ptr& error) {
  ErrorValue out{"exception", "unknown", {}};
  if (!error) return out;
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    const auto& cat = e.code().category();
    if (cat == std::generic_category() || cat == std::system_category()) out = posix(e.code().value());
    else out = {cat.name(), std::to_string(e.code().value()), {}};
    if (auto* n = dynamic_cast<const std::nested_exception*>(&e); n && n->nested_ptr())
      out.nested.push_back(from(n->nested_ptr()));
  } catch (const std::exception& e) {
    out.name = "exception";
    if (auto* n = dynamic_cast<const std::nested_exception*>(&e); n && n->nested_ptr())
      out.nested.push_back(from(n->nested_ptr()));
  } catch (...) {
  }
  return out;
}

bool isNetworkFailure(const ErrorValue& error) {
  std::vector<const ErrorValue*> work{&error};
  int examined = 0;
  while (!work.empty() && examined < kMaxExamined) {
    const ErrorValue* e = work.back();
    work.pop_back();
    ++examined;
    if (e->domain == ErrorValue::posixDomain && kPosixNetwork.count(e->name)) return true;
    if (e->domain == ErrorValue::curlDomain && kCurlNetwork.count(e->name)) return true;
    for (const ErrorValue& n : e->nested) work.push_back(&n);
  }
  return false;
}

bool isNetworkFailure(const std::exception_ptr& error) { return isNetworkFailure(ErrorValue::from(error)); }

}  // namespace quorvin
