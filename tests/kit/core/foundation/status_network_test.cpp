/*
 * Checks two small value types: the status of a speech pack, with its progress, equality and hash,
 * and the error value that is sorted into network failure or not. The classification goes by
 * domain and name together, looks into underlying errors up to a limit, and also accepts exception
 * pointers, including nested ones.
 */
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "kit/core/foundation/network_failure.h"
#include "kit/core/foundation/speech_pack_status.h"

namespace quorvin {
namespace {

using S = SpeechPackStatus;

TEST(SpeechPackStatusTest, ProgressReadinessAndEquality) {
  EXPECT_EQ(S::notLoaded().progress(), std::nullopt);
  EXPECT_EQ(S::ready().progress(), 1.0);
  // A failure keeps the progress reached so far.
  EXPECT_EQ(S::failed(0.4).progress(), 0.4);
  // Full progress isn't readiness; that depends on the state itself.
  EXPECT_FALSE(S::loading(1.0).isReady());
  EXPECT_TRUE(S::ready().isReady());
  EXPECT_NE(S::failed(0.5), S::loading(0.5));
  // 0.0 and -0.0 compare equal but differ in their bits, so the hash must treat them alike or
  // equal statuses could land in different buckets of a hash container.
  EXPECT_EQ(S::loading(0.0), S::loading(-0.0));
  EXPECT_EQ(std::hash<S>()(S::loading(0.0)), std::hash<S>()(S::loading(-0.0)));
  EXPECT_NE(S::loading(0.2), S::loading(0.3));
  EXPECT_EQ(S::ready(), S::ready());
  EXPECT_NE(S::ready(), S::notLoaded());
}

// The table by name: the same answers for the errno names and for libcurl's codes.
TEST(NetworkFailureTest, TableByName) {
  struct Case {
    ErrorValue error;
    bool network;
  };
  // A refused connection doesn't count as a network failure under its errno, while libcurl's code
  // 7, which covers any failed connect, does. The last rows show that a known name in the wrong
  // domain doesn't match.
  const Case cases[] = {
      {ErrorValue::posix(ENETDOWN), true},       {ErrorValue::posix(ENETUNREACH), true},
      {ErrorValue::posix(ENETRESET), true},      {ErrorValue::posix(ECONNABORTED), true},
      {ErrorValue::posix(ECONNRESET), true},     {ErrorValue::posix(ENOTCONN), true},
      {ErrorValue::posix(ETIMEDOUT), true},      {ErrorValue::posix(EHOSTDOWN), true},
      {ErrorValue::posix(EHOSTUNREACH), true},   {ErrorValue::posix(ECONNREFUSED), false},
      {ErrorValue::posix(ENOENT), false},        {ErrorValue::posix(ENOSPC), false},
      {ErrorValue::curl(6), true},               {ErrorValue::curl(7), true},
      {ErrorValue::curl(28), true},              {ErrorValue::curl(5), true},
      {ErrorValue::curl(35), true},              {ErrorValue::curl(55), true},
      {ErrorValue::curl(56), true},              {ErrorValue::curl(1), false},
      {ErrorValue::curl(3), false},              {ErrorValue::curl(22), false},
      {ErrorValue::curl(60), false},             {{"curl", "CURLE_COULDNT_RESOLVE_HOST", {}}, true},
      {{"posix", "ECONNRESET", {}}, true},       {{"other", "ECONNRESET", {}}, false},
      {{"posix", "CURLE_COULDNT_CONNECT", {}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isNetworkFailure(c.error), c.network) << c.error.domain << " " << c.error.name;
  EXPECT_EQ(errnoName(ECONNRESET), "ECONNRESET");
  EXPECT_EQ(curlCodeName(7), "CURLE_COULDNT_CONNECT");
}

TEST(NetworkFailureTest, NestedErrorsAreSearched) {
  // The outer error is no network failure by itself, so the answer has to come from the underlying
  // one.
  ErrorValue outer{"app", "wrapped", {ErrorValue::curl(6)}};
  EXPECT_TRUE(isNetworkFailure(outer));
  ErrorValue deeper{"app", "a", {{"app", "b", {ErrorValue::posix(ECONNRESET)}}}};
  EXPECT_TRUE(isNetworkFailure(deeper));
  EXPECT_FALSE(isNetworkFailure(ErrorValue{"app", "a", {ErrorValue::posix(ECONNREFUSED)}}));
}

// A chain whose network failure would be the 17th examined error is not one; the 16th is.
TEST(NetworkFailureTest, AtMostSixteenExamined) {
  // Builds a chain of the given length with the network failure innermost. The loop adds depth - 1
  // wrappers, so chain(1) would be the bare error and chain(16) has it in 16th place.
  auto chain = [](int depth) {
    ErrorValue e = ErrorValue::posix(ENETDOWN);
    for (int i = 1; i < depth; ++i) e = ErrorValue{"app", "link", {e}};
    return e;
  };
  EXPECT_TRUE(isNetworkFailure(chain(16)));
  EXPECT_FALSE(isNetworkFailure(chain(17)));
}

TEST(NetworkFailureTest, FromExceptions) {
  // Both the generic and the system category are used here; on POSIX systems each carries errno
  // values.
  auto posixError = std::make_exception_ptr(std::system_error(ETIMEDOUT, std::generic_category()));
  EXPECT_TRUE(isNetworkFailure(posixError));
  auto refused = std::make_exception_ptr(std::system_error(ECONNREFUSED, std::system_category()));
  EXPECT_FALSE(isNetworkFailure(refused));
  std::exception_ptr nested;
  try {
    try {
      throw std::system_error(ECONNRESET, std::generic_category());
    } catch (...) {
      // Must be called while the first exception is being handled, because it captures that one as
      // the nested cause. A plain runtime_error isn't a network failure, as the last check shows,
      // so the result comes from the inner ECONNRESET.
      std::throw_with_nested(std::runtime_error("download failed"));
    }
  } catch (...) {
    // Keeps the exception alive beyond the handler.
    nested = std::current_exception();
  }
  EXPECT_TRUE(isNetworkFailure(nested));
  EXPECT_FALSE(isNetworkFailure(std::make_exception_ptr(std::runtime_error("x"))));
}

}  // namespace
}  // namespace quorvin
