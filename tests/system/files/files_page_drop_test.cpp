// A WAV file dropped on the files page of a window on the private X display is
// transcribed by the tiny reference speech model, and the page shows its transcript.
#include <QDropEvent>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "app/engine/desktop_audio_services.h"
#include "app/engine/desktop_context_services.h"
#include "app/engine/desktop_output_services.h"
#include "app/engine/desktop_platform_services.h"
#include "app/engine/desktop_refinement_services.h"
#include "app/engine/desktop_speech_services.h"
#include "app/engine/file_transcription_service.h"
#include "app/engine/local_llm_service.h"
#include "app/engine/parakeet_service.h"
#include "app/engine/permission_manager.h"
#include "app/services/shortcut_notifications.h"
#include "app/state/file_jobs_state.h"
#include "app/state/murvel_app_state.h"
#include "app/state/state_scheduler.h"
#include "app/ui/ui_types.h"
#include "base/atomic_file.h"
#include "fakes/desktop_state_parts.h"
#include "fakes/run_task.h"
#include "kit/speech/parakeet_runtime.h"
#include "platform/x11/session.h"
#include "system/gui_application.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;

// Runs the files page on a complete application state with the desktop services, inside a
// temporary home folder, and hands it a file through synthetic drag events. The home and its
// environment variables are set up first, then the services and the state, and the speech model is
// warmed up before the window exists. After the drop the test runs the event loop until the
// transcriber holds a result or an error. It then compares that result with the items the page
// shows, which findItem looks up by object name.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  // isVisible also takes the ancestors into account, so an item inside a hidden part of the page
  // is not found.
  if (root->objectName() == name && root->isVisible()) return root;
  // Walks the visual children, depth first, so the first match in child order wins.
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, name)) return found;
  return nullptr;
}

// Runs a nested event loop instead of sleeping, so that timers, queued calls and rendering go on
// during the wait.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(FilesPageDrop, AWavDroppedOnThePageShowsItsTranscript) {
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
  const fs::path shared = MURVEL_TEST_DATA_DIR "/parakeet";
  ASSERT_TRUE(fs::exists(shared / "models" / "small-v3-a-f16.bin")) << shared;

  // The process id keeps test processes running at the same time apart; the removal below clears
  // what an earlier process with the same id left.
  const fs::path home = fs::temp_directory_path() / ("murvel-files-page-" + std::to_string(getpid()));
  fs::remove_all(home);
  const fs::path product = home / "data" / "Murvel";
  const fs::path modelFolder = product / "Models" / "parakeet-tdt-0.6b-v3";
  fs::create_directories(modelFolder);
  // One small model file stands under each required name, so the folder is complete by name.
  for (const auto& name : quorvin::ParakeetRuntime::requiredFiles())
    fs::copy_file(shared / "models" / "small-v3-a-f16.bin", modelFolder / name);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  // The file the user drops: the reference speech, written under a name of its own.
  auto speech = readFile(shared / "wav" / "de-short-hallo.wav");
  // More than the 44 bytes of a plain WAV header, so there are samples to recognise.
  ASSERT_TRUE(speech && speech->size() > 44);
  const fs::path dropped = home / "Sprachnotiz vom Montag.wav";
  writeFileAtomically(dropped, *speech);

  systemtest::guiApplication();
  {
    // Locals are destroyed in reverse order, so these three outlive the services built on them and
    // the state that uses those.
    PermissionManager permissions;
    ParakeetService parakeet;
    LocalLLMService llm;
    const auto shortcuts = std::make_shared<ShortcutNotifications>();
    // Kept in a variable of its own because services is moved into the state, and the warm-up
    // below still needs this object.
    auto speechServices = std::make_shared<DesktopSpeechServices>(parakeet);
    DictationServices services{std::make_shared<DesktopAudioServices>(),
                               std::make_shared<DesktopOutputServices>(),
                               std::make_shared<DesktopContextServices>(),
                               speechServices,
                               std::make_shared<DesktopRefinementServices>(llm),
                               std::make_shared<DesktopPlatformServices>(permissions, parakeet, *shortcuts)};
    MurvelAppState::Options options;
    options.workspaceFile = product / "workspace-v2.json";
    options.archiveFolder = product / "AudioArchive";
    options.userDefaultsFile = home / "config" / "defaults.json";
    options.shortcuts = shortcuts;
    MurvelAppState state(std::move(services), std::make_shared<QtStateScheduler>(), testing::withDesktopParts(options));
    testing::runTask(speechServices->warmUpSpeech());
    // The streamed reason is evaluated only when the check fails, so the dereference never meets
    // an empty optional.
    ASSERT_FALSE(speechServices->speechNotReadyReason()) << *speechServices->speechNotReadyReason();

    QQmlEngine engine;
    registerUiTypes(engine);
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Murvel 1.0\nimport Murvel.Views\n"
        "Window { id: window; width: 900; height: 1200; visible: true; color: Theme.surface\n"
        "  required property MurvelAppState appState\n"
        "  FilesSlot { anchors.fill: parent; meetings: window.appState.meetings; fileJobs: window.appState.fileJobs } }",
        QUrl(QStringLiteral("qrc:/murvel/qml/FilesPageDrop.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // appState is a required property, so it has to be there at creation; setting it afterwards
    // would be too late. The state is declared before this object and so outlives the window that
    // points to it.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&state)}}));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    // Lets the window lay itself out, since the drop point is computed from the zone's size and
    // position.
    spin(300);

    QQuickItem* zone = findItem(window->contentItem(), QStringLiteral("dropZone"));
    ASSERT_TRUE(zone);
    // The events are sent to the window itself, so the middle of the zone is converted to scene
    // coordinates.
    const QPointF at = zone->mapToScene(QPointF(zone->width() / 2, zone->height() / 2));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped.string()))});
    // The enter event has to come first: Qt Quick passes a drop on to the items that took the
    // preceding drag. sendEvent delivers at once, so the mime data on the stack lives long enough.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    EXPECT_TRUE(drop.isAccepted());

    FileTranscriber& files = state.fileJobs().transcriber();
    // Recognition on a loaded shared machine can take many times real time.
    for (int i = 0; i < 2400 && files.results().empty() &&
                    files.status().kind != FileTranscriptionService::Status::Kind::error;
         ++i)
      spin(50);
    // The wait ends at the first result, at an error, or after 2400 rounds of 50 ms, which is two
    // minutes; the status message tells an error from a timeout.
    ASSERT_EQ(files.results().size(), 1u) << files.status().message;
    // The state has the result already; the page gets a moment to create and fill the items looked
    // up below.
    spin(100);
    const std::string transcript = files.results()[0].transcript;
    EXPECT_FALSE(transcript.empty());
    QQuickItem* name = findItem(window->contentItem(), QStringLiteral("resultName"));
    QQuickItem* text = findItem(window->contentItem(), QStringLiteral("resultTranscript"));
    // findItem gives null for an item that is missing or hidden, so this check comes before the
    // properties are read.
    ASSERT_TRUE(name && text);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Sprachnotiz vom Montag.wav"));
    EXPECT_EQ(text->property("text").toString().toStdString(), transcript);
    // The tiny reference model's words are not German; that it heard something is enough.
    EXPECT_EQ(files.status(), FileTranscriptionService::Status::idle());
  }
  // Runs after the inner block has closed, when the window, the state and the services that used
  // the folder are gone.
  fs::remove_all(home);
}

}  // namespace
}  // namespace murvel
