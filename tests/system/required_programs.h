// The set-up installs every program the system tests run, so a missing one is a broken
// set-up: the test fails and names the Debian package, where a skip would hide it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace murvel::testing {

struct Program {
  const char* command;  // a name looked up in PATH, or an absolute path
  const char* package;  // empty: built with the tests
};

inline bool programInstalled(std::string_view command) {
  if (command.find('/') != std::string_view::npos) return ::access(std::string(command).c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (!dir.empty() && ::access((dir + "/" + std::string(command)).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Empty when every program is there.
inline std::string missingPrograms(const std::vector<Program>& programs) {
  std::string missing;
  for (const Program& p : programs) {
    if (programInstalled(p.command)) continue;
    missing +=
        (missing.empty() ? "" : ", ") + std::string(p.command) +
        (*p.package ? std::string(" (Debian package ") + p.package + ")" : std::string(" (built with the tests)"));
  }
  return missing.empty() ? missing : "not installed: " + missing + "; scripts/setup installs them";
}

}  // namespace murvel::testing

// Fails the test with the message of missingPrograms (or a session's missingPrograms).
#define MURVEL_REQUIRE(missingText)                                                           \
  do {                                                                                        \
    if (const std::string missing = (missingText); !missing.empty()) GTEST_FAIL() << missing; \
  } while (0)
