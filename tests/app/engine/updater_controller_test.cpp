// The updater's one decision and its action: with or without a key, in test runs, and
// the page it opens.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/engine/updater_controller.h"
#include "app/services/diagnostic_log.h"
#include "app/ui/ui_test_support.h"
#include "base/uuid.h"

namespace murvel {
namespace {

// Each row asks isConfiguredForReleases() of a fresh controller. The same key gives true with the
// bare program name and false once a test, benchmark or render argument follows. The --settings
// row stays true, so it is the kind of argument that counts and not its mere presence. A key of
// blanks and line breaks counts as no key.
TEST(Updater, ConfiguredOnlyWithAKeyOutsideTestRuns) {
  struct Case {
    std::string key;
    std::vector<std::string> arguments;
    bool configured;
  } cases[] = {
      {"", {"murvel"}, false},
      {" \n\t \r\n", {"murvel"}, false},
      {"MCowBQYDK2VwAyEA", {"murvel"}, true},
      {"MCowBQYDK2VwAyEA", {"murvel", "--test-file="}, false},
      {"MCowBQYDK2VwAyEA", {"murvel", "--benchmark-e2e-quick"}, false},
      {"MCowBQYDK2VwAyEA", {"murvel", "--render-qa-dir=/tmp/qa"}, false},
      {"MCowBQYDK2VwAyEA", {"murvel", "--settings"}, true},
  };
  for (const auto& c : cases) {
    MurvelUpdaterController updater(MurvelUpdaterController::Options{c.key, c.arguments, "https://murvel.app/", {}, nullptr});
    // The brackets make a key of blanks visible in the failure text.
    EXPECT_EQ(updater.isConfiguredForReleases(), c.configured) << "[" << c.key << "] " << c.arguments.back();
  }
}

TEST(Updater, EveryCheckIsRecordedAndOpensTheLinuxSectionOfThePage) {
  uitest::ensureGuiApplication();
  // The random part gives each run a folder of its own, so the remove_all at the end deletes only
  // what this run wrote.
  const auto folder = std::filesystem::temp_directory_path() / ("murvel-updater-" + Uuid::random().str());
  MacDiagnosticLog log(MacDiagnosticLog::Options{folder, {"app_tests"}, {}});
  for (const char* page : {"https://murvel.app/", "  https://murvel.app/download  ", "kein link", "file:///etc/passwd", ""}) {
    // Declared before the controller, whose callback holds a reference to it, and inside the loop,
    // so each page starts with nothing opened.
    std::vector<QUrl> opened;
    MurvelUpdaterController::Options o{"", {"murvel"}, page, [&](const QUrl& u) {
                                         opened.push_back(u);
                                         return true;
                                       },
                                       &log};
    MurvelUpdaterController updater(o);
    // One log serves all five pages and grows from page to page, so the test compares with the
    // count before the check.
    const size_t before = log.lines().size();
    updater.checkForUpdates();
    // The record does not depend on the page: a check that opens nothing still adds its one line.
    EXPECT_EQ(log.lines().size(), before + 1);
    EXPECT_TRUE(log.lines().back().ends_with(" updater.check_requested"));
    const std::string p = page;
    // Two of the five pages take this branch, one of them with blanks around the address.
    if (p.find("https://") != std::string::npos) {
      // Fatal on purpose, since front() on an empty vector is undefined.
      ASSERT_EQ(opened.size(), 1u) << p;
      EXPECT_EQ(opened.front().fragment(), "linux");
      EXPECT_EQ(opened.front().host(), "murvel.app");
    } else {
      EXPECT_TRUE(opened.empty()) << p;
    }
  }
  // The error_code overload reports a failed removal instead of throwing, so cleaning up cannot
  // fail the test.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace murvel
