#include "app/engine/desktop_backends.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>

#include "app/engine/compositor_binding_source.h"
#include "app/engine/desktop_trust.h"
#include "app/engine/kwin_frontmost.h"
#include "app/engine/portal_paste.h"
#include "app/engine/system_clipboard.h"
#include "app/engine/x11_services.h"
#include "app/services/user_defaults.h"
#include "core/log.h"
#include "platform/atspi/a11y_status.h"
#include "platform/atspi/atspi_backends.h"
#include "platform/atspi/focused_text.h"
#include "platform/desktop/remembered_trials.h"
#include "platform/evdev/evdev_hotkey_source.h"
#include "platform/gnome/mutter_remote_desktop.h"
#include "platform/portal/global_shortcuts.h"
#include "platform/portal/remote_desktop.h"
#include "platform/wayland/layer_shell_hud.h"
#include "platform/wayland/wlr_backends.h"
#include "platform/x11/ewmh_frontmost.h"
#include "platform/x11/hotkey_source.h"
#include "platform/x11/session.h"
#include "platform/x11/x11_display.h"

namespace murvel {

namespace {

// GNOME's remote-desktop session and the KWin script that the trials started, until the
// back ends take them.
std::unique_ptr<gnome::MutterRemoteDesktop> gMutterTrial;
std::unique_ptr<KWinScriptFrontmost> gKWinTrial;
std::atomic<bool> gFirstChoiceMade{false};

// The real trial of each mechanism: a session, protocol object or bus answer made here.
class SystemMechanismTrials : public desktop::MechanismTrials {
public:
  SystemMechanismTrials(wayland::WlrClient* wlr, wayland::LayerShellHud* layerShell)
      : wlr_(wlr), layerShell_(layerShell) {}
  bool x11Input() override { return !x11::unavailableReason(); }
  // Portal sessions and the KWin script belong to the running instance alone.
  bool globalShortcutsPortal() override { return isDesktopInputArmed() && portal::GlobalShortcutsSource::trial(); }
  bool evdev() override { return evdev::keyboardReadable(); }
  bool remoteDesktopPortal() override { return isDesktopInputArmed() && portal::RemoteDesktopSession::trial(); }
  // The trial's session is the one the back ends then use. Only the first choice may start
  // one: a later choice changes only the hotkey.
  bool mutterRemoteDesktop() override {
    if (gFirstChoiceMade || !isDesktopInputArmed()) return false;
    gMutterTrial = gnome::MutterRemoteDesktop::start();
    return gMutterTrial != nullptr;
  }
  bool virtualKeyboard() override { return wlr_ && wlr_->tryVirtualKeyboard(); }
  bool atspi() override {
    return atspi::isAccessibilityEnabled() == std::optional<bool>(true) &&
           atspi::FocusedText::shared().registryAnswers(std::chrono::milliseconds(1000));
  }
  bool extDataControl() override { return wlr_ && wlr_->tryExtDataControl(); }
  bool wlrDataControl() override { return wlr_ && wlr_->tryDataControl(); }
  bool kwinScript() override {
    if (!isDesktopInputArmed() || !QCoreApplication::instance()) return false;
    auto script = KWinScriptFrontmost::load();
    const bool loaded = script != nullptr;
    if (!gFirstChoiceMade) gKWinTrial = std::move(script);
    return loaded;
  }
  bool foreignToplevel() override { return wlr_ && wlr_->tryForeignToplevel(); }
  bool layerShell() override { return layerShell_ && layerShell_->tryLayerShell(); }
  // The helper's display: GNOME starts XWayland when a client connects.
  bool xwayland() override { return x11::X11Display::open() != nullptr; }

private:
  wayland::WlrClient* wlr_;
  wayland::LayerShellHud* layerShell_;
};

class UnavailableHotkeySource : public desktop::HotkeySource {
public:
  explicit UnavailableHotkeySource(std::string reason) : reason_(std::move(reason)) {}
  std::optional<std::string> start(desktop::HotkeyKey, desktop::HotkeySink&) override { return reason_; }
  void stop() override {}

private:
  std::string reason_;
};

class NoInserter : public desktop::TextInserter {
public:
  bool post(desktop::PasteChord) override { return false; }
};

// A Wayland session without a clipboard back end: a background program cannot set the
// clipboard there (Qt's clipboard would claim it did, while the desktop never takes the
// text), so nothing is claimed and the text stays in the history.
class NoClipboard : public desktop::ClipboardGuard {
public:
  desktop::ClipboardSnapshot snapshot() override { return {}; }
  bool setText(const std::string&) override { return false; }
  void restore(desktop::ClipboardSnapshot) override {}
  uint64_t changeCount() const override { return 0; }
};

class NoFrontmostWindow : public desktop::FrontmostWindowInfo {
public:
  std::optional<desktop::FrontmostWindow> frontmostWindow() override { return std::nullopt; }
};

std::string noHotkeyReason(const desktop::SessionInfo& session, desktop::HotkeyBackend chosen) {
  // The custom shortcut calls the running instance; no key is seen here.
  if (chosen == desktop::HotkeyBackend::gnomeCustomShortcut) {
    return "GNOME: Das Tastenkürzel kommt über einen GNOME-Tastaturbefehl, der das Diktat startet und beendet "
           "(Einstellungen, Allgemein); Halten zum Sprechen geht damit nicht.";
  }
  if (session.type == desktop::SessionType::wayland) {
    return "Wayland-Sitzung: Für diesen Desktop gibt es noch keinen Weg, das Tastenkürzel zu empfangen.";
  }
  return x11::unavailableReason().value_or("Das Tastenkürzel lässt sich hier nicht empfangen.");
}

}  // namespace

DesktopBackends::DesktopBackends(desktop::SessionInfo session, desktop::BackendChoice choice,
                                 std::unique_ptr<wayland::WlrClient> wlr,
                                 std::unique_ptr<desktop::MechanismTrials> trials, desktop::OptIns optIns,
                                 std::unique_ptr<gnome::MutterRemoteDesktop> mutter,
                                 std::unique_ptr<wayland::LayerShellHud> layerShell)
    : session_(std::move(session)),
      choice_(choice),
      optIns_(optIns),
      trials_(std::move(trials)),
      wlr_(std::move(wlr)),
      mutter_(std::move(mutter)),
      layerShell_(std::move(layerShell)) {
  // Kept also when not chosen: the trials that are kept for choosing again point at it.
  if (choice_.hud == desktop::HudBackend::layerShell && layerShell_) hudSurface_ = layerShell_.get();
  // The connections are read on the main thread, where their users are (the clipboard we
  // hold is served from there, whenever a client asks); the first use of the back ends may
  // come from a worker, where no notifier can live.
  auto watch = [this] {
    if (hudSurface_) {
      // Buffers come back and the pointer arrives here.
      hudNotifier_ = std::make_unique<QSocketNotifier>(hudSurface_->fd(), QSocketNotifier::Read);
      QObject::connect(hudNotifier_.get(), &QSocketNotifier::activated, [this] { hudSurface_->dispatch(); });
    }
    if (wlr_) {
      wlrNotifier_ = std::make_unique<QSocketNotifier>(wlr_->fd(), QSocketNotifier::Read);
      QObject::connect(wlrNotifier_.get(), &QSocketNotifier::activated, [this] { wlr_->dispatch(); });
    }
    if (mutter_) {
      mutterNotifier_ = std::make_unique<QSocketNotifier>(mutter_->fd(), QSocketNotifier::Read);
      QObject::connect(mutterNotifier_.get(), &QSocketNotifier::activated, [this] { mutter_->dispatch(); });
      // What came in with the last calls is already read off the socket.
      mutter_->dispatch();
    }
  };
  if (QCoreApplication* app = QCoreApplication::instance()) {
    if (QThread::currentThread() == app->thread()) {
      watch();
    } else {
      QMetaObject::invokeMethod(app, [watch, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) watch();
      }, Qt::QueuedConnection);
    }
  }
  if (choice_.paste == desktop::PasteBackend::xtest) {
    inserter_ = std::make_unique<XTestPasteKeystroke>();
  } else if (choice_.paste == desktop::PasteBackend::virtualKeyboard && wlr_) {
    inserter_ = std::make_unique<wayland::VirtualKeyboardInserter>(*wlr_);
  } else if (choice_.paste == desktop::PasteBackend::remoteDesktopPortal) {
    // Without a clipboard back end a paste would bring whatever the clipboard holds.
    inserter_ = std::make_unique<PortalPasteInserter>(session_.family,
                                                      choice_.clipboard == desktop::ClipboardBackend::none);
  } else if (choice_.paste == desktop::PasteBackend::mutterRemoteDesktop && mutter_) {
    inserter_ = std::make_unique<gnome::MutterPasteInserter>(*mutter_);
  } else if (choice_.paste == desktop::PasteBackend::atspiInsertion) {
    inserter_ = std::make_unique<atspi::AtspiTextInserter>();
  } else {
    inserter_ = std::make_unique<NoInserter>();
  }
  if (choice_.frontmost == desktop::FrontmostBackend::ewmh) {
    frontmost_ = std::make_unique<x11::EwmhFrontmostWindow>();
  } else if (choice_.frontmost == desktop::FrontmostBackend::foreignToplevel && wlr_) {
    frontmost_ = std::make_unique<wayland::ForeignToplevelWindowInfo>(*wlr_);
  } else if (choice_.frontmost == desktop::FrontmostBackend::kwinScript) {
    frontmost_ = gKWinTrial ? std::move(gKWinTrial) : KWinScriptFrontmost::load();
  } else if (choice_.frontmost == desktop::FrontmostBackend::atspi) {
    frontmost_ = std::make_unique<atspi::AtspiFrontmostWindow>();
  }
  if (!frontmost_) frontmost_ = std::make_unique<NoFrontmostWindow>();
}

std::unique_ptr<desktop::HotkeySource> DesktopBackends::makeHotkeySource(ShortcutNotifications& notifications) const {
  const desktop::HotkeyBackend hotkey = choice().hotkey;
  if (hotkey == desktop::HotkeyBackend::x11RawKeys) {
    return std::make_unique<x11::X11HotkeySource>(&syntheticKeyLedger());
  }
  if (hotkey == desktop::HotkeyBackend::compositorBindings) {
    CompositorBindingSource::KeyRepeat repeat;
    if (auto known = wlr_ ? wlr_->keyRepeat() : std::nullopt) {
      repeat.rate = known->first;
      repeat.delay = std::chrono::milliseconds(known->second);
    }
    return std::make_unique<CompositorBindingSource>(notifications, CompositorBindingSource::Clock{},
                                                     CompositorBindingSource::Scheduler{}, repeat);
  }
  if (hotkey == desktop::HotkeyBackend::evdev) return std::make_unique<evdev::EvdevHotkeySource>();
  if (hotkey == desktop::HotkeyBackend::globalShortcutsPortal) return std::make_unique<portal::GlobalShortcutsSource>();
  return std::make_unique<UnavailableHotkeySource>(noHotkeyReason(session_, hotkey));
}

desktop::BackendChoice DesktopBackends::choice() const {
  std::lock_guard lock(mutex_);
  return choice_;
}

desktop::OptIns DesktopBackends::optIns() const {
  std::lock_guard lock(mutex_);
  return optIns_;
}

bool DesktopBackends::updateOptIns(const desktop::OptIns& optIns) {
  std::lock_guard lock(mutex_);
  if (optIns == optIns_) return false;
  optIns_ = optIns;
  if (!trials_) return false;
  const desktop::HotkeyBackend hotkey = desktop::chooseBackends(session_, *trials_, optIns).hotkey;
  if (hotkey == choice_.hotkey) return false;
  choice_.hotkey = hotkey;
  logEvent("desktop.hotkey_backend", {{"hotkey", std::string(desktop::backendName(hotkey))}});
  return true;
}

DesktopBackends::~DesktopBackends() = default;

desktop::TextInserter& DesktopBackends::inserter() { return *inserter_; }

std::shared_ptr<desktop::ClipboardGuard> DesktopBackends::clipboard() {
  if (!clipboard_) {
    if (desktop::isDataControl(choice_.clipboard) && wlr_) {
      clipboard_ = std::make_shared<wayland::DataControlClipboard>(*wlr_);
    } else if (choice_.clipboard == desktop::ClipboardBackend::mutterRemoteDesktop && mutter_) {
      clipboard_ = std::make_shared<gnome::MutterClipboard>(*mutter_);
    } else if (session_.type == desktop::SessionType::wayland) {
      clipboard_ = std::make_shared<NoClipboard>();
    } else {
      // X11, and a session without a display, where Qt does what it can.
      clipboard_ = std::make_shared<SystemClipboard>();
    }
  }
  return clipboard_;
}
desktop::FrontmostWindowInfo& DesktopBackends::frontmost() { return *frontmost_; }

DesktopBackends& desktopBackends() {
  static DesktopBackends* backends = [] {
    const desktop::SessionInfo session = desktop::SessionInfo::fromEnvironment();
    std::unique_ptr<wayland::WlrClient> wlr;
    std::unique_ptr<wayland::LayerShellHud> layerShell;
    if (session.type == desktop::SessionType::wayland) {
      wlr = wayland::WlrClient::connect();
      layerShell = wayland::LayerShellHud::connect();
    }
    auto trials = std::make_unique<desktop::RememberedTrials>(
        std::make_unique<SystemMechanismTrials>(wlr.get(), layerShell.get()));
    const desktop::OptIns optIns = UserDefaults(UserDefaults::standardFile()).desktopOptIns();
    const desktop::BackendChoice choice = desktop::chooseBackends(session, *trials, optIns);
    gFirstChoiceMade = true;
    // A session that started but serves nothing chosen is ended (GNOME's indicator goes).
    std::unique_ptr<gnome::MutterRemoteDesktop> mutter = std::move(gMutterTrial);
    if (choice.paste != desktop::PasteBackend::mutterRemoteDesktop &&
        choice.clipboard != desktop::ClipboardBackend::mutterRemoteDesktop) {
      mutter.reset();
    }
    auto* b = new DesktopBackends(session, choice, std::move(wlr), std::move(trials), optIns, std::move(mutter),
                                  std::move(layerShell));
    gKWinTrial.reset();  // loaded, but another back end tells the frontmost window
    const auto c = b->choice();
    logEvent("desktop.backends", {{"session", std::string(session.type == desktop::SessionType::wayland ? "wayland"
                                                          : session.type == desktop::SessionType::x11   ? "x11"
                                                                                                         : "none")},
                                  {"desktop", session.desktop},
                                  {"hotkey", std::string(desktop::backendName(c.hotkey))},
                                  {"paste", std::string(desktop::backendName(c.paste))},
                                  {"clipboard", std::string(desktop::backendName(c.clipboard))},
                                  {"frontmost", std::string(desktop::backendName(c.frontmost))},
                                  {"hud", std::string(desktop::backendName(c.hud))}});
    return b;
  }();
  return *backends;
}

}  // namespace murvel
