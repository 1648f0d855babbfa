// The paste keystroke through the RemoteDesktop portal (platform/portal/remote_desktop.h),
// for KDE Plasma and, after the Mutter opt-in, GNOME. The session is started once, when
// the back ends are set up, so that a consent dialog never opens in the middle of a paste
// and takes the focus from the target. Where the desktop may ask, Murvel first says why in
// a desktop notification and starts a few seconds later. Until the desktop has granted the
// keyboard (refused, not yet answered, or the session ended) every paste ends as "copied
// only". Where the desktop's clipboard cannot be set from the background, the text is typed
// instead of pasted. The keys go out from the event loop as the portal answers, so that a
// slow portal never holds the window. Main thread only; needs the Qt application object.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/backend_choice.h"
#include "platform/desktop/capabilities.h"
#include "platform/portal/remote_desktop.h"

class QSocketNotifier;
class QTimer;

namespace murvel {

// The restore token in the user defaults ("remoteDesktopRestoreToken").
class UserDefaultsRestoreTokenStore : public portal::RestoreTokenStore {
public:
  static constexpr const char* kKey = "remoteDesktopRestoreToken";
  std::optional<std::string> load() override;
  void save(const std::string& token) override;
};

class PortalPasteInserter : public desktop::TextInserter {
public:
  // Time between the explanation and the desktop's dialog, to read it first.
  static constexpr std::chrono::milliseconds kExplanationLead{4000};

  static constexpr const char* kExplanationSummary = "Murvel bittet gleich um Erlaubnis zum Einfügen";
  static constexpr const char* kExplanationBody =
      "Gleich fragt dein Desktop, ob Murvel Tastendrücke senden darf. Murvel sendet nur Strg+V, "
      "um deinen diktierten Text dort einzufügen, wo du schreibst. Erlaubst du es nicht, wird der Text nur kopiert.";
  static constexpr const char* kTypingExplanationBody =
      "Gleich fragt dein Desktop, ob Murvel Tastendrücke senden darf. Murvel tippt damit nur deinen diktierten "
      "Text dort ein, wo du schreibst. Erlaubst du es nicht, bleibt der Text im Verlauf.";

  // `typesText`: the clipboard cannot be set here, so the text is typed key by key.
  PortalPasteInserter(desktop::DesktopFamily family, bool typesText);
  ~PortalPasteInserter() override;
  bool post(desktop::PasteChord chord) override;
  bool insertsText() const override { return typesText_; }
  bool insert(const std::string& text) override;
  bool keysPending() const override { return session_ && session_->keysPending(); }
  uint64_t keyFailures() const override { return session_ ? session_->keyFailures() : 0; }

private:
  void start();
  // Handles what arrived and writes what is queued, watching for room while keys wait.
  void pump();

  bool typesText_;
  UserDefaultsRestoreTokenStore tokens_;
  std::unique_ptr<portal::RemoteDesktopSession> session_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<QSocketNotifier> writable_;
  std::unique_ptr<QTimer> due_;  // a key's time-out
};

}  // namespace murvel
