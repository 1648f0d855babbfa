// The studio window offscreen on a state with fake services: the start-up on first show,
// the wizard in place of the shell, the page slots and the sidebar.
#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/state/state_fixture.h"
#include "app/ui/murvel_theme.h"
#include "app/ui/ui_test_support.h"

namespace murvel {
namespace {

using uitest::QmlScene;

// The studio window as the application makes it, on the harness's state.
std::unique_ptr<QmlScene> studioWindow(MurvelAppState& state) {
  auto scene = std::make_unique<QmlScene>(QStringLiteral("import Murvel.Views\nStudioWindow {}"),
                                          QVariantMap{{QStringLiteral("appState"), QVariant::fromValue(&state)}});
  EXPECT_TRUE(scene->root()) << scene->errors().toStdString();
  return scene;
}

QQuickItem* currentPage(const QmlScene& scene) {
  QQuickItem* content = scene.find(QStringLiteral("mainContent"));
  return content ? content->property("item").value<QQuickItem*>() : nullptr;
}

// QML types carry a generated suffix in their class name.
bool isSlot(const QQuickItem* page, const char* type) {
  return page && QString::fromLatin1(page->metaObject()->className()).startsWith(QLatin1String(type));
}

// A state whose onboarding is done, so the window shows the shell.
void finishOnboarding(MurvelAppState& state) {
  if (state.navigation().showOnboarding()) state.settings().completeOnboarding();
}

TEST(StudioWindow, FirstShowStartsTheStateOnceAlsoUnderTheWizard) {
  testing::StateHarness h;
  ASSERT_TRUE(h.state->navigation().showOnboarding());
  EXPECT_FALSE(h.state->didBootstrap());
  auto scene = studioWindow(*h.state);
  EXPECT_TRUE(h.state->didBootstrap());
  EXPECT_EQ(h.journal->count("hotkey.start"), 1u);
  // The wizard fills the window; the shell is not there.
  EXPECT_FALSE(scene->find(QStringLiteral("studioShell")));
  // Hiding and showing again runs the appear action, not a second start-up.
  scene->window()->hide();
  scene->window()->show();
  scene->settle(50);
  EXPECT_EQ(h.journal->count("hotkey.start"), 1u);
  // When onboarding ends the shell takes the wizard's place, on the selected page.
  h.state->navigation().setSelectedTab(SidebarTab::snippets);
  h.state->settings().completeOnboarding();
  scene->settle(50);
  EXPECT_TRUE(scene->shown(QStringLiteral("studioShell")));
  EXPECT_TRUE(isSlot(currentPage(*scene), "SnippetsSlot"));
}

TEST(StudioWindow, EachTabHasItsSlotAndLeavingAPageDiscardsIt) {
  testing::StateHarness h;
  finishOnboarding(*h.state);
  auto scene = studioWindow(*h.state);
  auto page = [&] { return currentPage(*scene); };
  const char* slotTypes[] = {"OverviewSlot", "FilesSlot", "ModesSlot", "DictionarySlot",
                         "SnippetsSlot", "ModelsSlot", "SettingsSlot"};
  // What each slot shows: its page, or the empty page until the page lands.
  const char* pages[] = {"historyPage", "filesPage", "modesPage", "dictionaryPage",
                         "snippetsPage", "speechQualityPage", "settingsPage"};
  for (size_t i = 0; i < kAllSidebarTabs.size(); ++i) {
    h.state->navigation().setSelectedTab(kAllSidebarTabs[i]);
    scene->settle(20);
    ASSERT_TRUE(page());
    EXPECT_TRUE(isSlot(page(), slotTypes[i])) << page()->metaObject()->className();
    EXPECT_EQ(page()->width(), scene->window()->width() - 221);
    EXPECT_TRUE(scene->shown(QStringLiteral("mainContent/") + QLatin1String(pages[i]))) << pages[i];
  }
  // A mark left on the page is gone after a trip to another tab and back.
  h.state->navigation().setSelectedTab(SidebarTab::overview);
  scene->settle(20);
  page()->setProperty("transientMark", true);
  h.state->navigation().setSelectedTab(SidebarTab::dictionary);
  scene->settle(20);
  h.state->navigation().setSelectedTab(SidebarTab::overview);
  scene->settle(20);
  EXPECT_FALSE(page()->property("transientMark").isValid());
}

TEST(StudioWindow, SessionNoticeShowsOverThePageUntilClosed) {
  testing::StateHarness h;
  finishOnboarding(*h.state);
  h.platform->unavailableReason =
      "Wayland-Sitzung: Tastenkürzel, Einfügen und aktives Fenster brauchen eine X11-Sitzung.";
  auto scene = studioWindow(*h.state);
  ASSERT_TRUE(scene->shown(QStringLiteral("sessionNotice")));
  EXPECT_EQ(scene->text(QStringLiteral("sessionNotice")).toStdString(), *h.platform->unavailableReason);
  // It stays across page switches.
  h.state->navigation().setSelectedTab(SidebarTab::settings);
  scene->settle(20);
  EXPECT_TRUE(scene->shown(QStringLiteral("sessionNotice")));
  ASSERT_TRUE(scene->click(QStringLiteral("sessionNotice")));
  EXPECT_FALSE(h.state->readiness().sessionNotice());
  EXPECT_FALSE(scene->shown(QStringLiteral("sessionNotice")));
}

TEST(StudioSidebar, ItemsSelectTheirPageAndOnlyTheSelectedOneIsHighlighted) {
  testing::StateHarness h;
  finishOnboarding(*h.state);
  auto scene = studioWindow(*h.state);
  const QColor hover = MurvelTheme::forObject(scene->root())->fieldHover();
  struct Item {
    SidebarTabForQml::Kind tab;
    SidebarTab expected;
    const char* title;
  };
  const Item items[] = {{SidebarTabForQml::Files, SidebarTab::files, "Dateien"},
                        {SidebarTabForQml::Modes, SidebarTab::modes, "Profile & Apps"},
                        {SidebarTabForQml::Dictionary, SidebarTab::dictionary, "Wörterbuch"},
                        {SidebarTabForQml::Snippets, SidebarTab::snippets, "Textbausteine"},
                        {SidebarTabForQml::Settings, SidebarTab::settings, "Einstellungen"},
                        {SidebarTabForQml::Overview, SidebarTab::overview, "Verlauf"}};
  auto itemName = [](SidebarTabForQml::Kind tab) { return QStringLiteral("sidebarItem.%1").arg(int(tab)); };
  for (const Item& item : items) {
    SCOPED_TRACE(item.title);
    EXPECT_EQ(scene->text(itemName(item.tab) + QStringLiteral("/title")), QString::fromUtf8(item.title));
    ASSERT_TRUE(scene->click(itemName(item.tab)));
    EXPECT_EQ(h.state->navigation().selectedTab(), item.expected);
    for (const Item& other : items)
      EXPECT_EQ(scene->find(itemName(other.tab))->property("color").value<QColor>() == hover, other.tab == item.tab);
  }
  // The speech-quality page has no item: nothing is highlighted.
  EXPECT_TRUE(scene->findAll(itemName(SidebarTabForQml::Models)).isEmpty());
  h.state->navigation().setSelectedTab(SidebarTab::models);
  scene->settle(20);
  for (const Item& other : items)
    EXPECT_NE(scene->find(itemName(other.tab))->property("color").value<QColor>(), hover);
}

}  // namespace
}  // namespace murvel

namespace murvel {
namespace {

TEST(StudioWindow, ScreenshotsInLightAndDark) {
  struct Look {
    const char* appearance;
    QRgb surface, sidebar, line, fieldHover;
  };
  const Look looks[] = {{"light", 0xFFFFFFFF, 0xFFF6F5F4, 0xFFE6E6E3, 0xFFECEBE8},
                        {"dark", 0xFF000000, 0xFF141416, 0xFF38383A, 0xFF262629}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.appearance);
    testing::StateHarness h;
    finishOnboarding(*h.state);
    auto scene = studioWindow(*h.state);
    MurvelTheme::setWindowAppearance(scene->window(), QString::fromLatin1(look.appearance));
    scene->settle(300);
    const QImage image = scene->grabWindow();
    uitest::keepShot(image, QStringLiteral("studio-overview-") + QLatin1String(look.appearance));
    ASSERT_EQ(image.size(), QSize(1080, 700));
    EXPECT_GT(uitest::distinctColours(image, 2), 20);
    EXPECT_EQ(image.pixel(110, 450), look.sidebar);
    EXPECT_EQ(image.pixel(220, 350), look.line);
    EXPECT_EQ(image.pixel(650, 350), look.surface);
    // The selected item (the history page) on fieldHover.
    QQuickItem* item = scene->find(QStringLiteral("sidebarItem.0"));
    ASSERT_TRUE(item);
    const QPointF inside = item->mapToScene(QPointF(item->width() - 8, item->height() / 2));
    EXPECT_EQ(image.pixel(inside.toPoint()), look.fieldHover);
  }
}

}  // namespace
}  // namespace murvel
