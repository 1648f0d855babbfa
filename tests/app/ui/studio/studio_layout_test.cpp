// Every studio page at the window's default size and at its minimum, light and dark: no
// text is cut or runs out of the window, and the history opens at its top.
#include <QQuickItem>

#include <gtest/gtest.h>

#include <functional>

#include "app/shell/screenshot_mode.h"
#include "app/state/meeting_state.h"
#include "app/state/settings_state.h"
#include "app/state/sync_state.h"
#include "app/state/state_fixture.h"
#include "app/ui/murvel_theme.h"
#include "app/ui/ui_test_support.h"

namespace murvel {
namespace {

using uitest::QmlScene;

bool effectivelyShown(const QQuickItem* item) {
  for (const QQuickItem* i = item; i; i = i->parentItem())
    if (!i->isVisible() || i->opacity() <= 0) return false;
  return true;
}

bool className(const QObject* object, const char* name) {
  return QLatin1String(object->metaObject()->className()) == QLatin1String(name);
}

// A tool tip attached to the item or one of its next ancestors, with a text.
bool hasToolTip(const QQuickItem* item) {
  for (int depth = 0; item && depth < 4; ++depth, item = item->parentItem()) {
    for (const QObject* child : item->children())
      if (className(child, "QQuickToolTipAttached") && !child->property("text").toString().isEmpty()) return true;
  }
  return false;
}

// The horizontal room the item is drawn in: the window, narrowed by each clipping ancestor.
std::pair<qreal, qreal> visibleSpan(const QQuickItem* item, qreal windowWidth) {
  qreal left = 0, right = windowWidth;
  for (const QQuickItem* i = item->parentItem(); i; i = i->parentItem()) {
    if (!i->clip()) continue;
    const QPointF topLeft = i->mapToScene(QPointF(0, 0));
    left = std::max(left, topLeft.x());
    right = std::min(right, topLeft.x() + i->width());
  }
  return {left, right};
}

// Every shown text that is cut: wider than its item without an elision on purpose (an
// elided one needs a tool tip with the whole text), or drawn beyond the window or the view
// that clips it.
QStringList clippedTexts(const QmlScene& scene) {
  QStringList found;
  const qreal windowWidth = scene.window()->width();
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
      walk(child);
      const bool isText = className(child, "QQuickText");
      const bool isInput = child->inherits("QQuickTextInput");
      if (!isText && !isInput) continue;
      const QString text = child->property("text").toString();
      if (text.trimmed().isEmpty() || !effectivelyShown(child)) continue;
      const QString where = QStringLiteral("„%1“ (%2)").arg(text.left(60), child->objectName());
      // The room inside the item, and how wide the laid-out text is.
      const qreal room =
          child->width() - child->property("leftPadding").toReal() - child->property("rightPadding").toReal();
      qreal drawn = child->property("contentWidth").toReal();
      if (isText) {
        const bool wraps = child->property("wrapMode").toInt() != 0;
        const bool elides = child->property("elide").toInt() != 0;  // Text.ElideNone
        if (child->property("truncated").toBool()) {
          if (!elides || !hasToolTip(child)) found << where + QStringLiteral(" elided without a tool tip");
          continue;
        }
        // Unwrapped, the whole line must fit; wrapped, its longest line.
        if (!wraps)
          drawn = std::max(drawn, child->implicitWidth() - child->property("leftPadding").toReal() -
                                      child->property("rightPadding").toReal());
      }
      if (drawn > room + 0.5) found << where + QStringLiteral(" needs %1 but has %2").arg(drawn).arg(room);
      const auto [left, right] = visibleSpan(child, windowWidth);
      const qreal x = child->mapToScene(QPointF(child->property("leftPadding").toReal(), 0)).x();
      const qreal end = x + std::min(drawn, room);
      if (x < left - 0.5 || end > right + 0.5)
        found << where + QStringLiteral(" drawn from %1 to %2, outside %3 to %4").arg(x).arg(end).arg(left).arg(right);
    }
  };
  walk(scene.window()->contentItem());
  return found;
}

std::unique_ptr<QmlScene> studioWindow(MurvelAppState& state) {
  auto scene = std::make_unique<QmlScene>(QStringLiteral("import Murvel.Views\nStudioWindow {}"),
                                          QVariantMap{{QStringLiteral("appState"), QVariant::fromValue(&state)}});
  EXPECT_TRUE(scene->root()) << scene->errors().toStdString();
  return scene;
}

// The state with the demonstration's dictations and meeting, so that every page has rows.
void fillWithDemonstration(MurvelAppState& state) {
  if (state.navigation().showOnboarding()) state.settings().completeOnboarding();
  const TimePoint now = std::chrono::system_clock::now();
  state.mutableWorkspace().history = demonstrationHistory(now);
  state.mutableWorkspace().meetings = demonstrationMeetings(now);
  state.meetings().setActiveMeetingID(state.workspace().meetings.front().id);
  state.workspaceEdited();
}

TEST(StudioLayout, NoPageCutsItsTextsAtTheDefaultAndTheMinimumSize) {
  const char* appearances[] = {"light", "dark"};
  for (const char* appearance : appearances) {
    testing::StateHarness h;
    fillWithDemonstration(*h.state);
    // The sidebar's readiness line says what is missing, in full.
    h.speech->speechState = SpeechServices::SpeechStatus::missing;
    auto scene = studioWindow(*h.state);
    MurvelTheme::setWindowAppearance(scene->window(), QString::fromLatin1(appearance));
    const QSize sizes[] = {{1080, 700}, {920, 620}};
    ASSERT_EQ(scene->window()->minimumSize(), sizes[1]);
    for (const QSize& size : sizes) {
      scene->window()->resize(size);
      for (SidebarTab tab : kAllSidebarTabs) {
        SCOPED_TRACE(std::string(appearance) + " " + std::to_string(size.width()) + " tab " +
                     std::to_string(static_cast<int>(tab)));
        h.state->navigation().setSelectedTab(tab);
        scene->settle(120);
        const QStringList cut = clippedTexts(*scene);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("\n")).toStdString();
        QQuickItem* readiness = scene->find(QStringLiteral("readiness"));
        ASSERT_TRUE(readiness);
        EXPECT_EQ(readiness->property("text").toString(), QStringLiteral("SPRACHPAKET FEHLT"));
        for (QQuickItem* label : readiness->childItems()) {
          if (!className(label, "QQuickText")) continue;
          EXPECT_FALSE(label->property("truncated").toBool());
          EXPECT_GE(label->width() + 0.5, label->implicitWidth());
        }
        if (!cut.isEmpty())
          uitest::keepShot(scene->grabWindow(), QStringLiteral("layout-%1-%2-tab%3")
                                                    .arg(QLatin1String(appearance))
                                                    .arg(size.width())
                                                    .arg(static_cast<int>(tab)));
      }
    }
  }
}

// Pickers draw in the page's field colour, also in dark mode.
TEST(StudioLayout, PickersFollowTheAppearance) {
  const char* appearances[] = {"light", "dark"};
  const SidebarTab withPickers[] = {SidebarTab::files, SidebarTab::settings};
  for (const char* appearance : appearances) {
    testing::StateHarness h;
    fillWithDemonstration(*h.state);
    auto scene = studioWindow(*h.state);
    MurvelTheme::setWindowAppearance(scene->window(), QString::fromLatin1(appearance));
    const QColor field = MurvelTheme::forObject(scene->root())->field();
    for (SidebarTab tab : withPickers) {
      SCOPED_TRACE(std::string(appearance) + " tab " + std::to_string(static_cast<int>(tab)));
      h.state->navigation().setSelectedTab(tab);
      scene->settle(120);
      int pickers = 0;
      std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
          walk(child);
          if (!child->inherits("QQuickComboBox") || !effectivelyShown(child)) continue;
          ++pickers;
          auto* background = child->property("background").value<QQuickItem*>();
          ASSERT_TRUE(background);
          EXPECT_EQ(background->property("color").value<QColor>(), field) << child->objectName().toStdString();
          auto* content = child->property("contentItem").value<QQuickItem*>();
          ASSERT_TRUE(content);
          EXPECT_EQ(content->property("color").value<QColor>(), MurvelTheme::forObject(scene->root())->ink());
        }
      };
      walk(scene->window()->contentItem());
      EXPECT_GT(pickers, 0);
    }
  }
}

// The history opens at its top: the heading, the search and the newest dictation in view,
// also when the records arrive after the page (the store loads at start) and when a new
// dictation comes in while it is open.
TEST(StudioLayout, HistoryOpensAtItsTop) {
  testing::StateHarness h;
  if (h.state->navigation().showOnboarding()) h.state->settings().completeOnboarding();
  auto scene = studioWindow(*h.state);
  scene->settle(100);
  auto expectAtTop = [&](const char* when) {
    SCOPED_TRACE(when);
    QQuickItem* list = scene->find(QStringLiteral("historyList"));
    ASSERT_TRUE(list);
    EXPECT_DOUBLE_EQ(list->property("contentY").toReal(),
                     list->property("originY").toReal() - list->property("topMargin").toReal());
    for (const char* name : {"historySearch", "cardText"}) {
      QQuickItem* item = scene->find(QString::fromLatin1(name));
      ASSERT_TRUE(item) << name;
      const qreal top = item->mapToItem(list, QPointF(0, 0)).y();
      EXPECT_GE(top, 0) << name;
      EXPECT_LE(top + std::min<qreal>(item->height(), 40), list->height()) << name;
    }
  };
  fillWithDemonstration(*h.state);
  scene->settle(300);
  expectAtTop("records loaded after the page");
  // The permissions notice comes in above the card once the desktop has answered.
  h.platform->trusted = false;
  emit h.state->readiness().statusChanged();
  scene->settle(300);
  expectAtTop("the notice shown later");
  h.state->navigation().setSelectedTab(SidebarTab::settings);
  scene->settle(100);
  h.state->navigation().setSelectedTab(SidebarTab::overview);
  scene->settle(300);
  expectAtTop("opened again");
  DictationRecord newest = h.state->workspace().history.front();
  newest.id = Uuid::random();
  newest.createdAt = std::chrono::system_clock::now();
  newest.finalText = "Ganz neu.";
  h.state->mutableWorkspace().history.insert(h.state->mutableWorkspace().history.begin(), newest);
  h.state->workspaceEdited();
  scene->settle(300);
  expectAtTop("a new dictation");
}

}  // namespace
}  // namespace murvel
