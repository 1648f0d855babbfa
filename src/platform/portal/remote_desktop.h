// The paste keystroke through the desktop's RemoteDesktop portal, keyboard only. The chord
// goes out as keysyms (Control_L, then v), so that it pastes under any layout, where the
// key that makes "v" is not always the same.
//
// Consent: starting the session may show the desktop's dialog (GNOME 43 asks each
// session; Plasma 6 asks once and hands back a restore token; Plasma 5.27 does not ask
// host programs). From portal version 2 on, the session asks to persist (persist_mode 2)
// and the restore token of the last start is kept, each new one replacing the old; a
// version-1 portal knows no tokens, and nothing is kept there. Where the desktop's
// clipboard cannot be set from the background (GNOME without its own interface), the text
// itself is typed, key by key. Not thread-safe: the owner dispatches the connection (when
// fd() is readable, wantsWrite() while it is writable, and once timeLeft() has passed).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/backend_choice.h"
#include "platform/desktop/paste_chord.h"
#include "platform/portal/portal_bus.h"

namespace murvel::portal {

// Where the restore token is kept between runs.
class RestoreTokenStore {
public:
  virtual ~RestoreTokenStore() = default;
  virtual std::optional<std::string> load() = 0;
  virtual void save(const std::string& token) = 0;
};

// The options of SelectDevices: the keyboard alone, and from version 2 on the wish to
// persist and the token of the last start.
Options deviceOptions(uint32_t version, const std::optional<std::string>& storedToken, const std::string& handleToken);
// The token a start's results ask us to keep, if any.
std::optional<std::string> tokenToKeep(uint32_t version, const Results& started);
// Keeps the token of a granted start, replacing the one kept before; keeps nothing else.
void keepToken(uint32_t version, const Response& started, RestoreTokenStore& store);
// Whether the desktop may show its consent dialog when the session starts: GNOME asks
// unless a token is kept; a version-1 portal on Plasma (5.27) never asks host programs.
bool consentMayBeAsked(desktop::DesktopFamily family, uint32_t version, bool hasToken);
// The keysym that types `c`: Latin-1 characters are their own keysyms, line feed and tab
// the Return and Tab keys, every other character its Unicode keysym (0x01000000 + c);
// nothing for the other control characters (a carriage return before a line feed).
std::optional<int> keysymForCharacter(char32_t c);
// The keysyms that type `utf8`, in order; bytes that are not UTF-8 are left out.
std::vector<int> keysymsForText(std::string_view utf8);

class RemoteDesktopSession {
public:
  enum class State { created, starting, started, refused, closed };

  // A session created and its keyboard selected, then closed again, without a start: no
  // dialog appears for a trial.
  static bool trial();
  // Creates a session and selects the keyboard, with the kept token where the portal takes
  // one; nullptr when the portal refuses.
  static std::unique_ptr<RemoteDesktopSession> create(RestoreTokenStore& tokens);
  ~RemoteDesktopSession();

  uint32_t version() const { return version_; }
  bool hasToken() const { return hadToken_; }
  // Starts the session (the desktop may ask the user now); `done` learns whether the
  // keyboard was granted, once the answer has arrived through dispatch(). A new token is
  // kept in the store.
  void start(std::function<void(bool granted)> done);
  // The keys below never wait on the caller's thread. They go to the portal one at a
  // time, each after the portal has answered the one before (KDE's portal otherwise lets a
  // release overtake its press, or a modifier's release the key): queued here, sent on
  // from dispatch() as the answers arrive. A key the portal refuses or leaves unanswered
  // for 5 s ends what is queued, except the releases of the keys already down.
  // The chord as keysyms; false unless the session is started (nothing is queued then).
  bool postPaste(desktop::PasteChord chord = desktop::PasteChord::ctrlV);
  // Types `utf8` key by key; false unless the session is started.
  bool typeText(std::string_view utf8);
  // Whether keys wait to go out or for their answer.
  bool keysPending() const { return inFlight_ || !queue_.empty(); }
  // Counts the keys the portal refused or left unanswered.
  uint64_t keyFailures() const { return failures_; }

  int fd() const { return bus_->fd(); }
  void dispatch() { bus_->dispatch(); }
  bool wantsWrite() const { return bus_->wantsWrite(); }
  // When dispatch() must run even if nothing arrives (a key's time-out); nothing if never.
  std::optional<std::chrono::milliseconds> timeLeft() const { return bus_->timeLeft(); }

private:
  struct Key {
    int keysym = 0;
    bool down = false;
  };
  RemoteDesktopSession(std::unique_ptr<PortalBus> bus, RestoreTokenStore& tokens);
  void queue(const std::vector<Key>& keys);
  void sendNext();
  void keyAnswered(const Key& key, bool answered);

  std::unique_ptr<PortalBus> bus_;
  RestoreTokenStore& tokens_;
  uint32_t version_ = 0;
  bool hadToken_ = false;
  std::string session_;
  State state_ = State::created;
  PortalBus::Subscription closed_;
  std::deque<Key> queue_;
  bool inFlight_ = false;
  uint64_t failures_ = 0;
  std::vector<int> down_;  // keys pressed and not yet released, in the order pressed
};

}  // namespace murvel::portal
