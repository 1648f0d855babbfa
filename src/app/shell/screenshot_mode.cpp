#include "app/shell/screenshot_mode.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

#include "app/state/meeting_state.h"
#include "app/state/dictation_state.h"
#include "app/state/murvel_app_state.h"
#include "app/ui/hud_model.h"
#include "app/ui/murvel_theme.h"
#include "base/atomic_file.h"
#include "base/uuid.h"
#include "core/workspace/mode.h"

namespace murvel {

namespace {

void turnEventLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

DictationRecord demoRecord(TimePoint at, std::string raw, std::string final, std::string_view modeID,
                           std::string modeName, std::string app, std::string appID, double seconds,
                           std::int64_t asrMs, std::int64_t llmMs, bool command) {
  DictationRecord r;
  r.id = Uuid::random();
  r.createdAt = at;
  r.rawText = std::move(raw);
  r.finalText = std::move(final);
  r.modeID = std::string(modeID);
  r.modeName = std::move(modeName);
  r.appName = std::move(app);
  r.appBundleID = std::move(appID);
  r.audioDurationSeconds = seconds;
  r.asrMs = asrMs;
  r.llmMs = llmMs;
  r.engineName = "Optimal (Empfohlen)";
  r.wasCommandMode = command;
  return r;
}

void layOutAgain(QQuickItem* item) {
  item->polish();
  for (QQuickItem* child : item->childItems()) layOutAgain(child);
}

// The snippets are handed the state, as the studio window is, and hand its features on.
QString onState(const QString& body) {
  return QStringLiteral(
             "import QtQuick\nimport Murvel.Views\n"
             "Item { id: surface; required property MurvelAppState appState\n%1 }")
      .arg(body);
}

QString wizardAt(int step) {
  return onState(QStringLiteral("OnboardingSlot { anchors.fill: parent; initialStep: %1\n"
                                "  settingsState: surface.appState.settings; readiness: surface.appState.readiness\n"
                                "  hud: surface.appState.hud; dictation: surface.appState.dictation\n"
                                "  desktop: surface.appState.desktop; speechModel: surface.appState.parakeet\n"
                                "  languageModel: surface.appState.llm }")
                     .arg(step));
}

QString studioWith(bool suppressBanner) {
  return onState(
      QStringLiteral(
          "StudioShellModel { id: shellModel; showcase: true; navigation: surface.appState.navigation\n"
          "  readiness: surface.appState.readiness; sync: surface.appState.sync; meetings: surface.appState.meetings }\n"
          "StudioShell { anchors.fill: parent; model: shellModel; suppressPermissionsBannerForShowcase: %1\n"
          "  settingsState: surface.appState.settings; readiness: surface.appState.readiness\n"
          "  hud: surface.appState.hud; dictation: surface.appState.dictation; desktop: surface.appState.desktop\n"
          "  navigation: surface.appState.navigation; sync: surface.appState.sync\n"
          "  meetings: surface.appState.meetings; fileJobs: surface.appState.fileJobs\n"
          "  updater: surface.appState.updater; speechModel: surface.appState.parakeet\n"
          "  languageModel: surface.appState.llm }")
          .arg(suppressBanner ? QStringLiteral("true") : QStringLiteral("false")));
}

}  // namespace

std::vector<DictationRecord> demonstrationHistory(TimePoint now) {
  using std::chrono::seconds;
  return {
      demoRecord(now - seconds(120),
                 "Also ähm ich komme am Montag nein warte am Dienstag gegen zehn vorbei und bringe die Unterlagen für "
                 "Murvel mit",
                 "Ich komme am Dienstag gegen zehn vorbei und bringe die Unterlagen für Murvel mit.",
                 MurvelMode::professionalID, "Professionell · Mail", "Mail", "thunderbird", 7.4, 118, 810, false),
      demoRecord(now - seconds(900), "Formuliere das höflich und professionell für eine Kunden-Mail um",
                 "Könnten Sie mir die Rechnung bitte noch heute zusenden? Vielen Dank im Voraus.",
                 MurvelMode::professionalID, "Professionell · Mail", "Slack", "slack", 3.1, 89, 740, true),
      demoRecord(now - seconds(3600),
                 "Ähm drei Punkte für morgen erstens Design Review mit dem Team zweitens Release Notes fertig "
                 "schreiben und drittens die Beta bei Flathub freigeben",
                 "Drei Punkte für morgen:\n1. Design-Review mit dem Team\n2. Release-Notes fertig schreiben\n3. "
                 "Beta auf Flathub freigeben",
                 MurvelMode::notesID, "Notizen & Listen", "Notizen", "org.gnome.notes", 8.2, 104, 780, false),
  };
}

std::vector<MeetingRecord> demonstrationMeetings(TimePoint now) {
  MeetingRecord m;
  m.id = Uuid::random();
  m.title = "Wochenplanung Release";
  m.createdAt = std::chrono::time_point_cast<std::chrono::seconds>(now - std::chrono::seconds(7200));
  m.durationSeconds = 754;
  const struct {
    double start, end;
    const char* speaker;
    const char* text;
  } lines[] = {
      {0, 9, "Ich", "Guten Morgen zusammen, heute geht es um den Release am Freitag."},
      {9, 21, "Teilnehmer", "Die Release-Notes sind fast fertig, es fehlt nur noch der Abschnitt zur Spracherkennung."},
      {21, 30, "Ich", "Gut, dann übernehme ich den Abschnitt bis Mittwoch."},
      {30, 44, "Teilnehmer", "Und die Beta auf Flathub geben wir am Donnerstag frei."},
  };
  for (const auto& l : lines) m.segments.push_back({Uuid::random(), l.start, l.end, std::string(l.speaker), l.text});
  m.summary = MeetingSummary{"Wochenplanung Release",
                             "Der Release am Freitag steht; die Release-Notes werden bis Mittwoch fertig.",
                             {"Die Beta geht am Donnerstag auf Flathub."},
                             {"Abschnitt zur Spracherkennung schreiben (bis Mittwoch)"}};
  return {m};
}

const std::vector<Screenshot>& qaScreenshots() {
  static const std::vector<Screenshot> shots = {
      {QStringLiteral("onboarding-welcome.png"), wizardAt(0), {960, 640}, false},
      {QStringLiteral("onboarding-models.png"), wizardAt(2), {960, 640}, false},
      {QStringLiteral("onboarding-tryit.png"), wizardAt(3), {960, 640}, false},
      {QStringLiteral("studio-overview.png"), studioWith(true), {1080, 700}, false},
      {QStringLiteral("studio-files.png"), studioWith(false), {1080, 700}, false},
      {QStringLiteral("studio-models.png"), studioWith(false), {1080, 700}, false},
      {QStringLiteral("studio-modes.png"), studioWith(false), {1080, 700}, false},
      {QStringLiteral("studio-settings.png"), studioWith(false), {1080, 700}, false},
      {QStringLiteral("studio-overview-dark.png"), studioWith(true), {1080, 700}, true},
      // The HUD content at 420 × 76 inside a white margin of 16.
      {QStringLiteral("floating-hud.png"),
       QStringLiteral("import QtQuick\nimport \"qrc:/murvel/qml\"\n"
                      "Rectangle { required property var appState; property var hud: null; color: \"white\"\n"
                      "  FloatingHUDView { x: 16; y: 16; width: 420; height: 76; hud: parent.hud } }"),
       {452, 108},
       false},
  };
  return shots;
}

bool renderViewToPNG(QQmlEngine& engine, const QString& qml, const QVariantMap& properties, QSize size, bool dark,
                     const QString& path) {
  auto window = std::make_unique<QQuickWindow>();
  window->setFlags(Qt::FramelessWindowHint);
  window->resize(size);
  window->setColor(dark ? Qt::black : Qt::white);
  MurvelTheme::setWindowAppearance(window.get(), dark ? QStringLiteral("dark") : QStringLiteral("light"));

  QQmlComponent component(&engine);
  // Inside the views' folder, so that the snippet sees them as types.
  component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/murvel/qml/Screenshot.qml")));
  std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
  auto* item = qobject_cast<QQuickItem*>(object.get());
  if (!item) {
    qWarning("murvel: screenshot view not made: %s", qPrintable(component.errorString()));
    return false;
  }
  item->setParentItem(window->contentItem());
  item->setSize(size);
  // The window is never shown: it renders into an image when grabbed. What the first
  // layout measured may have changed while the fonts and the state settled (a line
  // elided at a width that has grown since): every item is laid out once more.
  turnEventLoop(150);
  layOutAgain(window->contentItem());
  turnEventLoop(30);
  QImage image = window->grabWindow();
  object.reset();
  if (image.isNull()) return false;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return false;
  try {
    writeFileAtomically(path.toStdString(), std::string_view(png.constData(), static_cast<size_t>(png.size())));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

int renderQAScreenshots(MurvelAppState& state, QQmlEngine& engine, HudModel* hud, const QString& outputDir,
                        int startupWaitMs) {
  QDir().mkpath(outputDir);
  state.bootstrapIfNeeded();
  turnEventLoop(startupWaitMs);

  // The demonstration history is shown, never stored: no save may reach the workspace
  // file until the user's own history is back (a sync pass may finish in between).
  // The same holds for the meetings: the files page shows the demonstration's meeting,
  // never the user's own.
  const std::vector<DictationRecord> remembered = state.workspace().history;
  const std::vector<MeetingRecord> rememberedMeetings = state.workspace().meetings;
  const std::optional<Uuid> rememberedMeeting = state.meetings().activeMeetingID();
  const bool wereSuspended = state.workspaceHolder().savesSuspended();
  state.workspaceHolder().setSavesSuspended(true);
  const TimePoint now = std::chrono::system_clock::now();
  state.mutableWorkspace().history = demonstrationHistory(now);
  state.mutableWorkspace().meetings = demonstrationMeetings(now);
  state.meetings().setActiveMeetingID(state.workspace().meetings.front().id);
  state.workspaceEdited();

  const QVariantMap properties{{QStringLiteral("appState"), QVariant::fromValue(&state)},
                               {QStringLiteral("hud"), QVariant::fromValue(static_cast<QObject*>(hud))}};
  const auto& shots = qaScreenshots();
  const SidebarTab studioTabs[] = {SidebarTab::overview, SidebarTab::files, SidebarTab::models, SidebarTab::modes,
                                   SidebarTab::settings, SidebarTab::overview};
  int written = 0;
  for (size_t i = 0; i < shots.size(); ++i) {
    const Screenshot& shot = shots[i];
    if (i == 3) state.navigation().setShowOnboarding(false);
    if (i >= 3 && i <= 8) state.navigation().setSelectedTab(studioTabs[i - 3]);
    if (i == 9) {
      state.toggleHUDPreview();
      state.dictation().presentContext(false, std::string("Mail"), "Professionell · Mail");
    }
    QVariantMap props = properties;
    if (i != 9) props.remove(QStringLiteral("hud"));
    if (renderViewToPNG(engine, shot.qml, props, shot.size, shot.dark, QDir(outputDir).filePath(shot.fileName)))
      ++written;
  }

  state.mutableWorkspace().history = remembered;
  state.mutableWorkspace().meetings = rememberedMeetings;
  state.meetings().setActiveMeetingID(rememberedMeeting);
  state.workspaceEdited();
  state.workspaceHolder().setSavesSuspended(wereSuspended);
  return written;
}

}  // namespace murvel
