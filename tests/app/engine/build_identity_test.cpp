// The program's version and build come from the project's CMake version, and reach the Qt
// application and the kit.
#include "app/services/build_identity.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/ui/ui_test_support.h"
#include "kit/core/foundation/app_config.h"

namespace murvel {
namespace {

// The VERSION of the project() line of the top-level CMakeLists.txt.
std::string projectVersionInCMake() {
  std::ifstream in(MURVEL_SOURCE_DIR "/CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::smatch m;
  const std::string s = text.str();
  if (!std::regex_search(s, m, std::regex(R"(project\(murvel VERSION ([0-9.]+))"))) return {};
  return m[1];
}

TEST(BuildIdentity, VersionAndBuildAreTheProjectsCMakeVersion) {
  const std::string cmake = projectVersionInCMake();
  ASSERT_FALSE(cmake.empty());
  // major.minor.patch, then the build as the fourth component when there is one.
  std::string expectedVersion = cmake, expectedBuild = "0";
  std::smatch m;
  if (std::regex_match(cmake, m, std::regex(R"((\d+\.\d+\.\d+)\.(\d+))"))) {
    expectedVersion = m[1];
    expectedBuild = m[2];
  } else if (std::regex_match(cmake, std::regex(R"(\d+\.\d+)"))) {
    expectedVersion = cmake + ".0";
  }
  EXPECT_EQ(programVersion(), expectedVersion);
  EXPECT_EQ(programBuild(), expectedBuild);
}

TEST(BuildIdentity, InstalledForTheApplicationAndTheKit) {
  uitest::ensureGuiApplication();
  const QString before = QCoreApplication::applicationVersion();
  installBuildIdentity();
  EXPECT_EQ(QCoreApplication::applicationVersion().toStdString(), programVersion());
  // The kit's build fingerprint is made of these.
  EXPECT_EQ(quorvin::AppConfig::version(), programVersion());
  EXPECT_EQ(quorvin::AppConfig::build(), programBuild());
  quorvin::AppConfig::setMainBundleInfo(nlohmann::json::object());
  QCoreApplication::setApplicationVersion(before);
}

}  // namespace
}  // namespace murvel
