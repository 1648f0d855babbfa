/*
 * Checks that failureFields describes an exception by its type name, plus domain and code for a
 * ServiceError, and never passes on the message, which may hold dictated text.
 */
#include "app/services/service_error.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "runtime/asr/asr_error.h"

namespace murvel {
namespace {

TEST(FailureFields, NameTheTypeAndAServiceErrorsCodeNeverTheMessage) {
  const std::string secret = "„Grüße an Oma“";
  const ServiceError service("Murvel.Audio", 2, secret);
  const asr::AsrError asr(secret);
  const std::runtime_error plain(secret);
  const FileError file(secret, 13);
  struct Case {
    // A reference keeps the exception's dynamic type; a copy into std::exception would slice it
    // and lose the name expected below.
    const std::exception& error;
    LogFields expected;
  } cases[] = {
      {service, {{"error", "murvel::ServiceError"}, {"domain", "Murvel.Audio"}, {"code", "2"}}},
      {asr, {{"error", "murvel::asr::AsrError"}}},
      {plain, {{"error", "std::runtime_error"}}},
      {file, {{"error", "murvel::FileError"}}},
  };
  for (const auto& c : cases) {
    const LogFields fields = failureFields(c.error);
    EXPECT_EQ(fields, c.expected);
    for (const auto& [key, value] : fields) EXPECT_EQ(value.find("Oma"), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace murvel
