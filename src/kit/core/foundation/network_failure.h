// Whether a failure is a passing network problem (worth retrying later) rather than a
// delivery that cannot succeed. Codes are matched by their symbolic names, so the
// Linux errno values and libcurl's codes both give the same answers.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin {

// An error as the kit examines it: a domain, the code's symbolic name and the errors
// it carries (the underlying error first, then any others).
struct ErrorValue {
  static constexpr std::string_view posixDomain = "posix";  // names like "ECONNRESET"
  static constexpr std::string_view curlDomain = "curl";    // names like "CURLE_COULDNT_CONNECT"

  std::string domain;
  std::string name;
  std::vector<ErrorValue> nested;

  static ErrorValue posix(int errnoValue);  // the name of a Linux errno value
  static ErrorValue curl(int curlCode);     // the name of a CURLcode value
  // std::system_error and std::filesystem::filesystem_error of the generic or system
  // category become posix errors; std::nested_exception adds the nested one.
  static ErrorValue from(const std::exception_ptr& error);
};

// Symbolic names of the codes that matter here; other values get "<domain>#<number>".
std::string errnoName(int errnoValue);
std::string curlCodeName(int curlCode);

// True when the error or one carried inside it (depth first, at most 16 examined) is
// one of: posix ENETDOWN, ENETUNREACH, ENETRESET, ECONNABORTED, ECONNRESET, ENOTCONN,
// ETIMEDOUT, EHOSTDOWN, EHOSTUNREACH; curl CURLE_OPERATION_TIMEDOUT,
// CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_RESOLVE_PROXY, CURLE_COULDNT_CONNECT,
// CURLE_SEND_ERROR, CURLE_RECV_ERROR, CURLE_SSL_CONNECT_ERROR.
bool isNetworkFailure(const ErrorValue& error);
bool isNetworkFailure(const std::exception_ptr& error);

}  // namespace quorvin
