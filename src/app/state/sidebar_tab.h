// The pages of the studio window.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace murvel {

enum class SidebarTab { overview, files, modes, dictionary, snippets, models, settings };

inline constexpr std::array<SidebarTab, 7> kAllSidebarTabs = {
    SidebarTab::overview, SidebarTab::files,  SidebarTab::modes,   SidebarTab::dictionary,
    SidebarTab::snippets, SidebarTab::models, SidebarTab::settings};

// The raw value: the page name, also what the "--tab=" switch matches.
std::string_view rawValue(SidebarTab tab);
// Exact match of a raw value.
std::optional<SidebarTab> sidebarTabFromRaw(std::string_view raw);

}  // namespace murvel
