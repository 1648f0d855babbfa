#include "app/shell/app_main.h"

#include <QApplication>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/engine/core_log_sink.h"
#include "app/engine/desktop_audio_services.h"
#include "app/engine/desktop_backends.h"
#include "app/engine/desktop_context_services.h"
#include "app/engine/desktop_output_services.h"
#include "app/engine/desktop_platform_services.h"
#include "app/engine/desktop_refinement_services.h"
#include "app/engine/desktop_speech_services.h"
#include "app/engine/desktop_trust.h"
#include "app/engine/file_transcription_service.h"
#include "app/engine/local_llm_service.h"
#include "app/engine/parakeet_service.h"
#include "app/engine/permission_manager.h"
#include "app/engine/updater_controller.h"
#include "app/services/build_identity.h"
#include "app/services/diagnostic_log.h"
#include "app/services/shortcut_notifications.h"
#include "app/shell/bus_service.h"
#include "app/shell/launch_switches.h"
#include "app/shell/qt_translations.h"
#include "app/shell/screenshot_mode.h"
#include "app/shell/shortcuts_adaptor.h"
#include "app/shell/stall_watchdog.h"
#include "app/shell/test_modes.h"
#include "app/shell/tray_extra.h"
#include "app/state/meeting_state.h"
#include "app/state/murvel_app_state.h"
#include "app/ui/floating_hud_controller.h"
#include "app/ui/hud_helper.h"
#include "app/ui/hud_model.h"
#include "app/ui/murvel_theme.h"
#include "app/ui/ui_types.h"
#include "kit/core/foundation/system_log.h"
#include "kit/core/link/darwin_notification.h"
#include "platform/bus/session_bus_notifications.h"
#include "platform/log/journal_log_writer.h"
#include "platform/media/media_decoder.h"

namespace murvel {

namespace {

// A test mode's task: the process ends when it returns, with a failure status when its
// output could not be written. The first mode to return ends the process.
QCoro::Task<> runThenQuit(QCoro::Task<bool> mode) {
  const bool written = co_await std::move(mode);
  QCoreApplication::exit(written ? 0 : 1);
}

// The HUD's window on this desktop. A Qt window on Wayland is an ordinary toplevel that
// every compositor focuses: without a surface that floats unfocused, the HUD stays hidden
// there rather than take the focus. On GNOME the window lives in a helper process on
// XWayland, started on the first show.
HudModel::Presenter desktopHudPresenter(FloatingHUDController& window, HudModel& model,
                                        std::unique_ptr<HudHelperLink>& helper) {
  auto canShow = [] {
    const DesktopBackends& b = desktopBackends();
    return b.session().type != desktop::SessionType::wayland || b.hasHudSurface();
  };
  auto show = [&window, &model, &helper](HUDPosition position) {
    const HudPlacement placement =
        position == HUDPosition::topNotch ? HudPlacement::topNotch : HudPlacement::bottomCenter;
    if (desktopBackends().choice().hud == desktop::HudBackend::xwaylandHelper) {
      if (!helper) helper = std::make_unique<HudHelperLink>(&model);
      helper->show(placement);
      return;
    }
    // Where the desktop positions the HUD's surface itself (Wayland), the window's pictures go there.
    if (desktop::HudSurface* surface = desktopBackends().hudSurface()) window.setSurface(surface);
    window.show(placement);
  };
  auto hide = [&window, &helper] {
    if (helper) helper->hide();
    window.hide();
  };
  return {canShow, show, hide};
}

}  // namespace

int runApplication(int argc, char** argv) {
  // The HUD's helper process (GNOME on Wayland): a window and nothing else.
  if (auto fd = hudHelperSwitch(argc, argv)) return runHudHelper(*fd, argc, argv);
  // The system shortcuts' switches call the running instance (or read the workspace) and end.
  if (auto rc = shortcuts::runSwitch(argc, argv)) return *rc;
  QApplication::setApplicationName("Murvel");
  QApplication::setOrganizationName(QString());
  QApplication app(argc, argv);
  // A debug switch: reports every time the window stands still (see stall_watchdog.h).
  const std::unique_ptr<StallWatchdog> stallWatchdog = StallWatchdog::fromEnvironment();
  installGermanQtTexts(app);
  installBuildIdentity();
  // The kit's log goes to the journal, its notifications travel on the session bus.
  quorvin::SystemLog::installWriter(std::make_shared<JournalLogWriter>());
  quorvin::DarwinNotification::install(std::make_shared<SessionBusNotifications>());
  // The core library's events: to the journal and, once the state has opened it, the
  // problem report's diagnostic log.
  setLogSink(coreLogSink([] { return MacDiagnosticLog::sharedIfCreated(); }));
  QQuickStyle::setStyle("Basic");
  // The screenshot mode draws windows that are never shown: the software renderer draws
  // them into images on any display.
  for (const QString& a : app.arguments())
    if (a.startsWith("--render-qa-dir=")) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // Before the state and any view exist.
  MurvelTheme::registerBundledFonts();

  // One instance per session: a second start hands its page and HUD switches to the first
  // one, brings its studio window to the front and ends; a test mode runs beside it and
  // leaves the hotkey and the paste to the instance.
  const LaunchSwitches switches = launchSwitchesFromArguments(app.arguments());
  // The system shortcuts: posted by the bus's Shortcuts interface, observed by the state
  // and the compositor bindings' hotkey.
  const auto shortcuts = std::make_shared<ShortcutNotifications>();
  MurvelBusService bus;
  auto* shortcutsAdaptor = new ShortcutsAdaptor(bus.object(), *shortcuts);
  if (startsTestMode(switches)) {
    disarmDesktopInput();
  } else {
    switch (bus.claim()) {
      case MurvelBusService::Claim::owned: break;
      case MurvelBusService::Claim::alreadyRunning:
        if (handOverToRunningInstance(bus.connection(), switches, std::chrono::milliseconds(5000))) {
          std::fprintf(stderr, "murvel: already running; handed over to it\n");
          return 0;
        }
        std::fprintf(stderr, "murvel: another instance owns %s but does not answer\n", MurvelBusService::kServiceName);
        return 1;
      case MurvelBusService::Claim::noBus:
        std::fprintf(stderr, "murvel: no session bus; a second start cannot be noticed\n");
        break;
    }
  }

  // The desktop back ends are chosen here, on the main thread: those that watch a socket
  // or take bus calls (portal sessions, the KWin script) do it on this thread's loop.
  desktopBackends();

  // A logout's SIGTERM ends through aboutToQuit, like a quit from the menu.
  installTerminationSignalHandlers();

  // The engine behind the state, one object per role. The speech service and the
  // permissions are shared by the roles that use them and outlive the state; the views
  // reach them through the state, so they stay ours.
  PermissionManager permissions;
  ParakeetService parakeet;
  LocalLLMService llm;
  for (QObject* o :
       {static_cast<QObject*>(&parakeet), static_cast<QObject*>(&llm), static_cast<QObject*>(&permissions)})
    QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);
  DictationServices services{std::make_shared<DesktopAudioServices>(),
                             std::make_shared<DesktopOutputServices>(),
                             std::make_shared<DesktopContextServices>(),
                             std::make_shared<DesktopSpeechServices>(parakeet),
                             std::make_shared<DesktopRefinementServices>(llm),
                             std::make_shared<DesktopPlatformServices>(permissions, parakeet, *shortcuts)};
  MurvelAppState::Options options;
  options.fileTranscriber = std::make_shared<FileTranscriptionService>(std::make_shared<FfmpegMediaDecoder>());
  options.updater = std::make_shared<MurvelUpdaterController>();
  options.shortcuts = shortcuts;
  MurvelAppState state(std::move(services), std::make_shared<QtStateScheduler>(), std::move(options));
  shortcutsAdaptor->answerLatestFrom(&state);
  QQmlApplicationEngine engine;
  registerUiTypes(engine);
  // The HUD: its window is built now and stays hidden until the state shows it; the state
  // drives the model and answers its requests.
  HudModel hud;
  FloatingHUDController hudController(&engine, &hud);
  std::unique_ptr<HudHelperLink> hudHelper;
  hud.setPresenter(desktopHudPresenter(hudController, hud, hudHelper));
  state.setHudView(&hud);
  applyLaunchSwitches(switches, state);
  acceptHandOvers(bus, state);

  engine.setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&state)}});
  engine.load(QUrl(QStringLiteral("qrc:/Murvel/Views/studio/StudioWindow.qml")));
  if (engine.rootObjects().isEmpty()) {
    std::fprintf(stderr, "murvel: the studio window could not be loaded\n");
    return 1;
  }
  // A click on the HUD's result or on the tray panel brings the studio window to the
  // front. So does a second start.
  auto* studio = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (studio) {
    auto raise = [studio] {
      studio->show();
      studio->raise();
      studio->requestActivate();
    };
    QObject::connect(&state.navigation(), &NavigationState::activateStudioRequested, studio, raise);
    QObject::connect(&bus, &MurvelBusService::activateRequested, studio, raise);
  }
  TrayExtra tray(engine, state);
  tray.attachToApplication(studio);

  // The test modes start once the event loop runs.
  std::vector<std::string> arguments;
  for (const QString& a : app.arguments()) arguments.push_back(a.toStdString());
  if (switches.benchmark) {
    QTimer::singleShot(0, &app, [&state, &switches, arguments] {
      auto task = runThenQuit(runE2EBenchmark(state, switches.benchmark->wavPath, switches.benchmark->outPath, arguments));
      (void)task;
    });
  }
  if (switches.fileTest) {
    QTimer::singleShot(0, &app, [&state, &switches] {
      auto task = runThenQuit(runFileTranscriptionTest(state, switches.fileTest->filePath, switches.fileTest->outPath));
      (void)task;
    });
  }
  if (switches.qaDir) {
    QTimer::singleShot(0, &app, [&state, &engine, &hud, &switches] {
      const int written =
          renderQAScreenshots(state, engine, &hud, QString::fromStdString(*switches.qaDir));
      QCoreApplication::exit(written == static_cast<int>(qaScreenshots().size()) ? 0 : 1);
    });
  }
  const int exitCode = app.exec();
  // A meeting still recording is stopped and what it recorded stored before the end; its
  // last window is transcribed on the way, so the loop runs a little longer for it.
  if (state.meetings().stopMeetingForQuit()) {
    QEventLoop finishing;
    QObject::connect(&state.meetings(), &MeetingState::meetingFinished, &finishing, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::seconds(60), &finishing, &QEventLoop::quit);
    finishing.exec();
  }
  return exitCode;
}

}  // namespace murvel
