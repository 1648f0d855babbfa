// The wizard and the studio by keys alone, on the real window: Tab reaches every control
// in order with a visible mark, Space and Return act, Escape closes the sheets.
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/shell/screenshot_mode.h"
#include "app/state/meeting_state.h"
#include "app/state/settings_state.h"
#include "app/state/sync_state.h"
#include "app/state/state_fixture.h"
#include "app/ui/ui_test_support.h"

namespace murvel {
namespace {

using uitest::QmlScene;

std::unique_ptr<QmlScene> studioWindow(MurvelAppState& state) {
  auto scene = std::make_unique<QmlScene>(QStringLiteral("import Murvel.Views\nStudioWindow {}"),
                                          QVariantMap{{QStringLiteral("appState"), QVariant::fromValue(&state)}});
  EXPECT_TRUE(scene->root()) << scene->errors().toStdString();
  scene->window()->requestActivate();
  EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window(), 10000));
  scene->settle(100);
  return scene;
}

void press(QmlScene& scene, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(scene.window(), key, modifiers);
  scene.settle(60);
}

QQuickItem* focused(const QmlScene& scene) { return scene.window()->activeFocusItem(); }
QString focusedName(const QmlScene& scene) { return focused(scene) ? focused(scene)->objectName() : QString(); }

bool effectivelyShown(const QQuickItem* item) {
  for (const QQuickItem* i = item; i; i = i->parentItem())
    if (!i->isVisible() || i->opacity() <= 0) return false;
  return true;
}

// The focus mark: a shown ring inside the control, or the caret of a field.
bool showsFocusMark(QQuickItem* item) {
  if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
    return item->property("cursorVisible").toBool();
  std::function<bool(QQuickItem*)> ring = [&](QQuickItem* i) {
    for (QQuickItem* child : i->childItems()) {
      if (child->objectName() == QLatin1String("focusRing") && effectivelyShown(child)) return true;
      if (ring(child)) return true;
    }
    return false;
  };
  return ring(item);
}

// The controls a user works with under an item: buttons, switches, pickers, fields.
QList<QQuickItem*> controlsUnder(QQuickItem* root) {
  QList<QQuickItem*> found;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
      if (!effectivelyShown(child) || !child->isEnabled()) continue;
      const bool editable = (child->inherits("QQuickTextInput") || child->inherits("QQuickTextEdit")) &&
                            !child->property("readOnly").toBool();
      if (child->inherits("QQuickAbstractButton") || child->inherits("QQuickComboBox") || editable) {
        found << child;
        continue;  // a picker's own field is the picker
      }
      walk(child);
    }
  };
  walk(root);
  return found;
}

QString describe(const QQuickItem* item) {
  return QStringLiteral("%1 „%2“").arg(QString::fromLatin1(item->metaObject()->className()), item->objectName()) +
         QStringLiteral(" %1").arg(item->property("text").toString().left(30));
}

// Tabs round the whole window once; every control under `root` must have been reached,
// each with its focus mark.
void expectTabReachesEveryControl(QmlScene& scene, QQuickItem* root, const char* where) {
  SCOPED_TRACE(where);
  const QList<QQuickItem*> controls = controlsUnder(root);
  ASSERT_FALSE(controls.isEmpty());
  std::set<QQuickItem*> reached;
  QStringList unmarked;
  QQuickItem* first = nullptr;
  for (int i = 0; i < 200; ++i) {
    press(scene, Qt::Key_Tab);
    QQuickItem* now = focused(scene);
    ASSERT_TRUE(now) << "Tab left no item with the focus";
    if (now == first) break;
    if (!first) first = now;
    reached.insert(now);
    // A picker's focus lands on the picker itself.
    if (!showsFocusMark(now)) unmarked << describe(now);
  }
  EXPECT_TRUE(unmarked.isEmpty()) << "no focus mark: " << unmarked.join(QStringLiteral(", ")).toStdString();
  QStringList missed;
  for (QQuickItem* control : controls)
    if (!reached.count(control)) missed << describe(control);
  EXPECT_TRUE(missed.isEmpty()) << "not reached with Tab: " << missed.join(QStringLiteral(", ")).toStdString();
}

void finishOnboarding(MurvelAppState& state) {
  if (state.navigation().showOnboarding()) state.settings().completeOnboarding();
}

TEST(Keyboard, SixTabsAndSpaceReachTheSettings) {
  testing::StateHarness h;
  finishOnboarding(*h.state);
  auto scene = studioWindow(*h.state);
  for (int i = 0; i < 6; ++i) press(*scene, Qt::Key_Tab);
  EXPECT_EQ(focusedName(*scene), QStringLiteral("sidebarItem.%1").arg(int(SidebarTabForQml::Settings)));
  EXPECT_TRUE(showsFocusMark(focused(*scene)));
  press(*scene, Qt::Key_Space);
  EXPECT_EQ(h.state->navigation().selectedTab(), SidebarTab::settings);
  // Back with Shift+Tab, then Return selects as well.
  press(*scene, Qt::Key_Backtab, Qt::ShiftModifier);
  press(*scene, Qt::Key_Return);
  EXPECT_EQ(h.state->navigation().selectedTab(), SidebarTab::snippets);
}

TEST(Keyboard, TabReachesEveryControlOfEveryPage) {
  testing::StateHarness h;
  finishOnboarding(*h.state);
  const TimePoint now = std::chrono::system_clock::now();
  h.state->mutableWorkspace().history = demonstrationHistory(now);
  h.state->mutableWorkspace().meetings = demonstrationMeetings(now);
  h.state->workspaceEdited();
  auto scene = studioWindow(*h.state);
  for (SidebarTab tab : kAllSidebarTabs) {
    h.state->navigation().setSelectedTab(tab);
    scene->settle(150);
    QQuickItem* content = scene->find(QStringLiteral("mainContent"));
    ASSERT_TRUE(content);
    expectTabReachesEveryControl(*scene, content, std::to_string(static_cast<int>(tab)).c_str());
  }
}

QObject* wizardModel(const QmlScene& scene) {
  QQuickItem* wizard = scene.find(QStringLiteral("onboardingWizard"));
  return wizard ? wizard->property("model").value<QObject*>() : nullptr;
}

TEST(Keyboard, TheWizardGoesThroughWithReturnAndTab) {
  testing::StateHarness h;
  ASSERT_TRUE(h.state->navigation().showOnboarding());
  auto scene = studioWindow(*h.state);
  QObject* model = wizardModel(*scene);
  ASSERT_TRUE(model);
  auto step = [&] { return model->property("step").toInt(); };
  // Return takes the default button from the start, without a click or a Tab first.
  press(*scene, Qt::Key_Return);
  EXPECT_EQ(step(), 1);
  // Step 2: every control, "Weiter" among them, is reached with Tab.
  QQuickItem* wizard = scene->find(QStringLiteral("onboardingWizard"));
  expectTabReachesEveryControl(*scene, wizard, "step 2");
  press(*scene, Qt::Key_Return);
  EXPECT_EQ(step(), 2);
  expectTabReachesEveryControl(*scene, wizard, "step 3");
  // Space on a focused "Zurück" goes back; Return goes on whatever has the focus.
  for (int i = 0; i < 30 && focusedName(*scene) != QLatin1String("backButton"); ++i) press(*scene, Qt::Key_Tab);
  ASSERT_EQ(focusedName(*scene), QStringLiteral("backButton"));
  press(*scene, Qt::Key_Space);
  EXPECT_EQ(step(), 1);
  press(*scene, Qt::Key_Return);
  press(*scene, Qt::Key_Return);
  EXPECT_EQ(step(), 3);
  expectTabReachesEveryControl(*scene, wizard, "step 4");
  // "Später" is a button of its own: focused by Tab, Space ends the wizard.
  for (int i = 0; i < 30 && focusedName(*scene) != QLatin1String("laterButton"); ++i) press(*scene, Qt::Key_Tab);
  ASSERT_EQ(focusedName(*scene), QStringLiteral("laterButton"));
  EXPECT_TRUE(showsFocusMark(focused(*scene)));
  press(*scene, Qt::Key_Space);
  EXPECT_FALSE(h.state->navigation().showOnboarding());
}

TEST(Keyboard, SheetsCloseWithEscapeAndTakeReturn) {
  testing::StateHarness h;
  finishOnboarding(*h.state);
  auto scene = studioWindow(*h.state);
  h.state->sync().setShowDiagnosticSheet(true);
  scene->settle(200);
  ASSERT_TRUE(h.state->sync().showDiagnosticSheet());
  press(*scene, Qt::Key_Escape);
  EXPECT_FALSE(h.state->sync().showDiagnosticSheet());
  // The studio's keys work again after the sheet.
  for (int i = 0; i < 6; ++i) press(*scene, Qt::Key_Tab);
  EXPECT_EQ(focusedName(*scene), QStringLiteral("sidebarItem.%1").arg(int(SidebarTabForQml::Settings)));

  h.state->meetings().setShowMeetingConsentSheet(true);
  scene->settle(200);
  ASSERT_TRUE(h.state->meetings().showMeetingConsentSheet());
  press(*scene, Qt::Key_Escape);
  EXPECT_FALSE(h.state->meetings().showMeetingConsentSheet());
  EXPECT_FALSE(h.state->meetings().isRecordingMeeting());
  // Return takes the sheet's default button: agreed, the meeting starts.
  h.state->meetings().setShowMeetingConsentSheet(true);
  scene->settle(200);
  press(*scene, Qt::Key_Return);
  EXPECT_FALSE(h.state->meetings().showMeetingConsentSheet());
  EXPECT_TRUE(h.state->meetings().isRecordingMeeting());
}

}  // namespace
}  // namespace murvel
