#include <gtest/gtest.h>

#include "core/workspace/workspace_data.h"

namespace murvel {
namespace {

struct Case {
  const char* name;
  std::optional<std::string> app;
  std::optional<std::string> title;
  const char* modeID;
  bool autoMatched;
};

TEST(ModeRoutingTest, TableOfCases) {
  MurvelWorkspaceData w;
  MurvelMode custom{"custom.browser", "Browser", "WEB", "globe", "", "x", {"slack", "firefox"}, false};
  w.modes.push_back(custom);  // lists slack after the casual mode does
  w.settings.selectedModeID = std::string(MurvelMode::professionalID);

  const Case cases[] = {
      {"explicit assignment", "telegramdesktop", std::nullopt, "mode.casual", true},
      {"earlier mode wins", "slack", std::nullopt, "mode.casual", true},
      {"assigned browser ignores its title", "firefox", "GitHub – Pull requests", "custom.browser", true},
      {"chat keywords come first", "google-chrome", "Slack | GitHub", "mode.casual", true},
      {"substring inside a word", "chromium", "Nonlinear dynamics", "mode.code", true},
      {"title is lower-cased and trimmed", "brave-browser", "  NOTION – Plan  ", "mode.notes", true},
      {"mail with em dash", "vivaldi-stable", "Inbox - Mail — Proton", "mode.professional", true},
      {"blank title", "chromium", "   ", "mode.professional", false},
      {"no title", "chromium", std::nullopt, "mode.professional", false},
      {"not a browser", "konsole-x", "github", "mode.professional", false},
      {"unknown app", "org.example.app", std::nullopt, "mode.professional", false},
      {"empty app", "", "github", "mode.professional", false},
      {"no app", std::nullopt, std::nullopt, "mode.professional", false},
      {"case matters", "Slack", std::nullopt, "mode.professional", false},
  };
  for (const Case& c : cases) {
    ResolvedMode r = w.resolvedMode(c.app, c.title);
    EXPECT_EQ(r.mode.id, c.modeID) << c.name;
    EXPECT_EQ(r.autoMatched, c.autoMatched) << c.name;
  }
}

TEST(ModeRoutingTest, SwitchOffAndFallbacks) {
  MurvelWorkspaceData w;
  w.settings.autoRouteByApp = false;
  w.settings.selectedModeID = std::string(MurvelMode::codeID);
  ResolvedMode r = w.resolvedMode("slack", std::nullopt);
  EXPECT_EQ(r.mode.id, "mode.code");
  EXPECT_FALSE(r.autoMatched);

  w.settings.autoRouteByApp = true;
  w.settings.selectedModeID = "gone";
  EXPECT_EQ(w.resolvedMode(std::nullopt, std::nullopt).mode.id, "mode.standard");

  // A suggested mode missing from the list falls through to the selected mode.
  w.modes.erase(w.modes.begin() + 3);  // code
  w.settings.selectedModeID = std::string(MurvelMode::notesID);
  r = w.resolvedMode("firefox", "GitHub");
  EXPECT_EQ(r.mode.id, "mode.notes");
  EXPECT_FALSE(r.autoMatched);

  w.modes.clear();
  r = w.resolvedMode("slack", std::nullopt);
  EXPECT_EQ(r.mode, MurvelMode::builtInModes().front());
  EXPECT_FALSE(r.autoMatched);
}

}  // namespace
}  // namespace murvel
