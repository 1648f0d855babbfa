/*
 * Maps each studio page to its raw value and back; the reverse lookup runs rawValue over
 * kAllSidebarTabs, so a page missing from that array can't be found by its name.
 */
#include "app/state/sidebar_tab.h"

namespace murvel {

std::string_view rawValue(SidebarTab tab) {
  switch (tab) {
    case SidebarTab::overview: return "Übersicht";
    case SidebarTab::files: return "Dateien & Meetings";
    case SidebarTab::modes: return "Modi & Apps";
    case SidebarTab::dictionary: return "Wörterbuch";
    case SidebarTab::snippets: return "Snippets";
    case SidebarTab::models: return "Sprachqualität";
    case SidebarTab::settings: return "Einstellungen";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::optional<SidebarTab> sidebarTabFromRaw(std::string_view raw) {
  for (SidebarTab t : kAllSidebarTabs)
    if (rawValue(t) == raw) return t;
  return std::nullopt;
}

}  // namespace murvel
