// Choosing the writing mode from the target application and, for browsers, the title.
#include <array>
#include <unordered_set>

#include "base/text.h"
#include "core/workspace/workspace_data.h"

namespace murvel {

namespace {

struct KeywordGroup {
  std::string_view modeID;
  std::vector<std::string_view> keywords;
};

const std::array<KeywordGroup, 4>& keywordGroups() {
  static const std::array<KeywordGroup, 4> groups{{
      {MurvelMode::casualID,
       {"whatsapp", "slack", "discord", "telegram", "messenger", "signal", "microsoft teams"}},
      {MurvelMode::professionalID,
       {"gmail", "google mail", "outlook", "fastmail", "proton mail", "mail —", "salesforce", "hubspot",
        "pipedrive", "zendesk", "intercom", "linkedin"}},
      {MurvelMode::codeID, {"github", "gitlab", "linear", "jira", "stack overflow", "vercel", "localhost"}},
      {MurvelMode::notesID, {"notion", "google docs", "obsidian", "confluence", "coda"}},
  }};
  return groups;
}

const MurvelMode* firstWithID(const std::vector<MurvelMode>& modes, std::string_view id) {
  for (const auto& m : modes)
    if (m.id == id) return &m;
  return nullptr;
}

}  // namespace

const std::unordered_set<std::string_view>& MurvelWorkspaceData::browserBundleIDs() {
  static const std::unordered_set<std::string_view> browsers{
      "firefox", "firefox-esr", "google-chrome", "chromium", "brave-browser", "microsoft-edge", "vivaldi-stable"};
  return browsers;
}

std::optional<std::string_view> MurvelWorkspaceData::browserContextModeID(const std::optional<std::string>& windowTitle) {
  if (!windowTitle) return std::nullopt;
  std::string title = text::trimmed(*windowTitle);
  if (title.empty()) return std::nullopt;
  title = text::lowercased(title);
  for (const auto& group : keywordGroups())
    for (std::string_view keyword : group.keywords)
      if (title.find(keyword) != std::string::npos) return group.modeID;
  return std::nullopt;
}

ResolvedMode MurvelWorkspaceData::resolvedMode(const std::optional<std::string>& appBundleID,
                                               const std::optional<std::string>& windowTitle) const {
  if (settings.autoRouteByApp && appBundleID && !appBundleID->empty()) {
    for (const auto& m : modes)
      for (const auto& id : m.appBundleIDs)
        if (id == *appBundleID) return {m, true};
    if (browserBundleIDs().count(*appBundleID))
      if (auto suggested = browserContextModeID(windowTitle))
        if (const MurvelMode* m = firstWithID(modes, *suggested)) return {*m, true};
  }
  if (const MurvelMode* m = firstWithID(modes, settings.selectedModeID)) return {*m, false};
  if (!modes.empty()) return {modes.front(), false};
  return {MurvelMode::builtInModes().front(), false};
}

}  // namespace murvel
