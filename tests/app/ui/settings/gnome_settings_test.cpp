// The GNOME rows of the settings page: their texts as a table, and the rows offscreen on a
// fake desktop side (shown only in a GNOME Wayland session, the shortcut created once on
// request, the opt-in written at once and said to apply from the next start).
#include <gtest/gtest.h>

#include "app/ui/settings/gnome_settings_model.h"
#include "app/ui/settings/gnome_settings_texts.h"
#include "app/ui/ui_test_support.h"
#include "fakes/fake_gnome_desktop_setup.h"

namespace murvel {
namespace {

using S = GnomeShortcutState;
using desktop::SessionInfo;

// Tests the GNOME rows on two levels. The visibility and text functions are plain functions and
// are compared against tables without a scene. The rendered rows run offscreen around a
// GnomeSettingsModel that is given a fake desktop setup. A click travels from the scene through
// the model to the fake, and the test then reads the fake's counters and flags as well as the
// texts on screen. The model holds a pointer to the fake and the scene is handed the model, so
// each test creates them in that order and they are destroyed in reverse.
TEST(GnomeSettingsTexts, RowsShowOnlyInAGnomeWaylandSession) {
  struct Case {
    SessionInfo session;
    bool visible;
  };
  // "wayland" as the second argument is enough even when the first is null, and GNOME may be one
  // entry of a colon-separated desktop list. Both conditions must hold: GNOME with "x11" fails on
  // the session, KDE with "wayland" on the desktop, and a session with nothing set fails too.
  const Case cases[] = {
      {SessionInfo::from("wayland-0", "wayland", nullptr, "GNOME"), true},
      {SessionInfo::from("wayland-0", "wayland", nullptr, "ubuntu:GNOME"), true},
      {SessionInfo::from(nullptr, "wayland", nullptr, "GNOME"), true},
      {SessionInfo::from(nullptr, "x11", ":0", "GNOME"), false},
      {SessionInfo::from("wayland-0", "wayland", nullptr, "KDE"), false},
      {SessionInfo::from("wayland-1", "wayland", nullptr, "sway"), false},
      {SessionInfo::from(nullptr, nullptr, nullptr, nullptr), false},
  };
  for (const auto& c : cases) EXPECT_EQ(settingstexts::gnomeRowsVisible(c.session), c.visible) << c.session.desktop;
}

TEST(GnomeSettingsTexts, ShortcutRowFollowsWhatMurvelKnows) {
  // Shared by created and alreadyThere, because the row reads the same whether this run made the
  // shortcut or found it.
  const std::string made =
      "Angelegt: Strg + Alt + Leertaste startet und beendet das Diktat. Ändern lässt er sich in den "
      "GNOME-Einstellungen unter Tastatur.";
  struct Case {
    S state;
    settingstexts::GnomeShortcutRow row;
  };
  // The last value of a row says whether the button can be pressed. It is true only for absent and
  // for failed, whose text invites another attempt. keysTaken and noSchema keep the label
  // "Anlegen" but turn the button off.
  const Case cases[] = {
      {S::absent,
       {"GNOME meldet Murvel keine Tasten. Ein eigener GNOME-Tastaturbefehl mit Strg + Alt + Leertaste startet und "
        "beendet das Diktat; Halten zum Sprechen geht damit nicht.",
        "Anlegen", true}},
      {S::created, {made, "Angelegt", false}},
      {S::alreadyThere, {made, "Angelegt", false}},
      {S::keysTaken,
       {"Strg + Alt + Leertaste gehört in GNOME schon zu einem anderen Befehl. Murvel ändert ihn nicht: Lege in den "
        "GNOME-Einstellungen unter Tastatur einen Befehl „murvel --start-dictation“ mit anderen Tasten an.",
        "Anlegen", false}},
      {S::noSchema, {"Auf diesem System fehlen die GNOME-Einstellungen für eigene Tastaturbefehle.", "Anlegen", false}},
      {S::failed,
       {"Der Tastaturbefehl ließ sich nicht anlegen. Versuche es noch einmal oder lege ihn in den "
        "GNOME-Einstellungen unter Tastatur an.",
        "Anlegen", true}},
  };
  for (const auto& c : cases) EXPECT_EQ(settingstexts::gnomeShortcutRow(c.state), c.row) << static_cast<int>(c.state);
}

TEST(GnomeSettingsTexts, MutterOptInWarnsAndSaysWhenItApplies) {
  const std::string warning =
      "Erweitert: Murvel fügt Text über eine interne Schnittstelle von GNOME ein, ohne jedes Mal zu fragen, und "
      "stellt danach die Zwischenablage wieder her. Sie kann nach einem GNOME-Update aufhören zu funktionieren, und "
      "GNOME zeigt das Symbol für Fernsteuerung, solange sie aktiv ist.";
  EXPECT_EQ(settingstexts::mutterOptInSubtitle(false), warning);
  // The argument adds the note about the next start; the warning itself stays complete in front of
  // it.
  EXPECT_EQ(settingstexts::mutterOptInSubtitle(true), warning + " Gilt ab dem nächsten Start von Murvel.");
}

// The fixture builds a new fake for each test, so counters start fresh. Its session is left as it
// is by the tests that expect the rows to be visible.
class GnomeRows : public ::testing::Test {
protected:
  // The model is passed as a bare pointer in the initial properties, so the caller must keep it
  // alive for as long as the returned scene.
  std::unique_ptr<uitest::QmlScene> show(GnomeSettingsModel& model) {
    auto scene = std::make_unique<uitest::QmlScene>(
        QStringLiteral("import Murvel.Views\nGnomeDesktopRows { width: 700 }"),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue(&model)}});
    EXPECT_TRUE(scene->root()) << scene->errors().toStdString();
    scene->settle(20);
    return scene;
  }
  FakeGnomeDesktopSetup fake;
};

TEST_F(GnomeRows, HiddenAndUntouchedOutsideGnomeOnWayland) {
  for (const char* desktop : {"KDE", "sway"}) {
    FakeGnomeDesktopSetup other;
    // The session is set before the model is built, so the model sees no GNOME session from its
    // start.
    other.sessionInfo = SessionInfo::from("wayland-0", "wayland", nullptr, desktop);
    GnomeSettingsModel model(&other, nullptr);
    auto scene = show(model);
    EXPECT_FALSE(scene->shown("gnomeShortcutRow")) << desktop;
    // Hidden rows cannot be clicked, so the model is called directly: the refusal has to sit in
    // the model and not just in the view.
    model.createShortcut();
    model.setMutterRemoteDesktop(true);
    EXPECT_EQ(other.finds + other.creates, 0) << desktop << ": nothing of GNOME's is read or written";
    EXPECT_FALSE(other.optIn) << desktop;
  }
}

TEST_F(GnomeRows, CreatesTheShortcutOnceOnRequest) {
  GnomeSettingsModel model(&fake, nullptr);
  auto scene = show(model);
  ASSERT_TRUE(scene->shown("gnomeShortcutRow"));
  EXPECT_EQ(scene->text("createShortcut"), QStringLiteral("Anlegen"));
  ASSERT_TRUE(scene->click("createShortcut"));
  EXPECT_EQ(fake.creates, 1);
  EXPECT_EQ(scene->text("createShortcut"), QStringLiteral("Angelegt"));
  // "Angelegt:" is nine characters long, so this checks the start of the subtitle without
  // repeating the whole text.
  EXPECT_EQ(scene->text("gnomeShortcutRow/rowSubtitle").left(9), QStringLiteral("Angelegt:"));
  EXPECT_FALSE(scene->find("createShortcut")->isEnabled());
  // The button is disabled by now, so the second request goes straight to the model, which must
  // refuse it by itself.
  model.createShortcut();
  EXPECT_EQ(fake.creates, 1) << "a made shortcut is not made again";

  // Found at start: nothing to create.
  FakeGnomeDesktopSetup existing;
  // Set before the model is built, because the label is expected to be right without any click.
  existing.found = S::alreadyThere;
  GnomeSettingsModel again(&existing, nullptr);
  auto second = show(again);
  EXPECT_EQ(second->text("createShortcut"), QStringLiteral("Angelegt"));
  again.createShortcut();
  EXPECT_EQ(existing.creates, 0);
}

TEST_F(GnomeRows, MutterSwitchWritesTheOptInAndSaysItAppliesNextStart) {
  GnomeSettingsModel model(&fake, nullptr);
  auto scene = show(model);
  ASSERT_TRUE(scene->shown("mutterSwitch"));
  EXPECT_FALSE(scene->find("mutterSwitch")->property("checked").toBool());
  // Compares only the end of the note, so any wording that finishes this way would be caught.
  EXPECT_FALSE(scene->text("mutterRemoteDesktopRow/rowSubtitle").endsWith(QStringLiteral("Start von Murvel.")));
  ASSERT_TRUE(scene->click("mutterSwitch"));
  EXPECT_TRUE(fake.optIn);
  EXPECT_TRUE(scene->text("mutterRemoteDesktopRow/rowSubtitle").endsWith(QStringLiteral("Gilt ab dem nächsten Start von Murvel.")));
  // Back to what this run uses: nothing pending.
  ASSERT_TRUE(scene->click("mutterSwitch"));
  EXPECT_FALSE(fake.optIn);
  // The note depends on the difference from the value at start, not on whether the switch was
  // touched: false at start, true after the first click shows it, false after the second removes
  // it.
  EXPECT_FALSE(scene->text("mutterRemoteDesktopRow/rowSubtitle").endsWith(QStringLiteral("Start von Murvel.")));
}

}  // namespace
}  // namespace murvel
