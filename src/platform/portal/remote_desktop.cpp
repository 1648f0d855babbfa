/*
 * Sends keystrokes through a portal session built in three steps, CreateSession, SelectDevices and
 * Start, each needing the one before. create() runs the first two and waits for their answers;
 * start() sends the third and learns the result through dispatch(). From then on state_ lets
 * postPaste() and typeText() put presses and releases on one shared queue. sendNext() and
 * keyAnswered() hand over to each other so that one key is in flight at a time, and down_ tells
 * which releases are still owed after a failure.
 */
#include "platform/portal/remote_desktop.h"

#include <systemd/sd-bus.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <iterator>

namespace murvel::portal {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr uint32_t kKeyboard = 1;
constexpr uint32_t kPersistUntilRevoked = 2;
// Counts for each request and each key separately, so createAndSelect() can hold its caller for
// two such waits, while a key's wait does not block.
constexpr std::chrono::milliseconds kAnswerTimeout{5000};

// CreateSession and SelectDevices; the session's path, or nothing.
std::optional<std::string> createAndSelect(PortalBus& bus, uint32_t version, const std::optional<std::string>& token) {
  const std::string sessionToken = bus.nextToken();
  const auto created = bus.request(kInterface, "CreateSession", {},
                                   {{"handle_token", bus.nextToken()}, {"session_handle_token", sessionToken}},
                                   kAnswerTimeout);
  if (!created || created->code != 0) return std::nullopt;
  auto it = created->results.strings.find("session_handle");
  // Without a handle in the answer, or with an empty one, the path is worked out from
  // sessionToken, which is why that token is kept in a variable.
  const std::string session =
      it != created->results.strings.end() && !it->second.empty() ? it->second : bus.sessionPath(sessionToken);
  const auto selected = bus.request(kInterface, "SelectDevices", {{'o', session, {}}},
                                    deviceOptions(version, token, bus.nextToken()), kAnswerTimeout);
  if (!selected || selected->code != 0) {
    // The session already exists here, so it must be closed or it would stay open as long as the
    // connection does.
    bus.closeSession(session);
    return std::nullopt;
  }
  return session;
}

}  // namespace

Options deviceOptions(uint32_t version, const std::optional<std::string>& storedToken, const std::string& handleToken) {
  Options o{{"handle_token", handleToken}, {"types", kKeyboard}};
  if (version >= 2) {
    o["persist_mode"] = kPersistUntilRevoked;
    if (storedToken && !storedToken->empty()) o["restore_token"] = *storedToken;
  }
  return o;
}

std::optional<std::string> tokenToKeep(uint32_t version, const Results& started) {
  if (version < 2) return std::nullopt;
  auto it = started.strings.find("restore_token");
  // An empty token counts as none, so that it cannot overwrite a usable one in the store.
  if (it == started.strings.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

void keepToken(uint32_t version, const Response& started, RestoreTokenStore& store) {
  if (started.code != 0) return;
  if (auto token = tokenToKeep(version, started.results)) store.save(*token);
}

bool consentMayBeAsked(desktop::DesktopFamily family, uint32_t version, bool hasToken) {
  // Below version 2 a token does not count: GNOME at version 1 gives true even with hasToken set,
  // and at version 2 with a token false.
  if (family == desktop::DesktopFamily::kde && version < 2) return false;
  return !(version >= 2 && hasToken);
}

bool RemoteDesktopSession::trial() {
  auto bus = PortalBus::open();
  if (!bus) return false;
  // The front end exports the interface even where no back end serves it: there the
  // device types are 0.
  const auto session = createAndSelect(*bus, bus->version(kInterface), std::nullopt);
  if (!session) return false;
  bus->closeSession(*session);
  return true;
}

std::unique_ptr<RemoteDesktopSession> RemoteDesktopSession::create(RestoreTokenStore& tokens) {
  auto bus = PortalBus::open();
  if (!bus) return nullptr;
  std::unique_ptr<RemoteDesktopSession> s(new RemoteDesktopSession(std::move(bus), tokens));
  s->version_ = s->bus_->version(kInterface);
  const std::optional<std::string> token = s->version_ >= 2 ? tokens.load() : std::nullopt;
  s->hadToken_ = token && !token->empty();
  const auto session = createAndSelect(*s->bus_, s->version_, token);
  if (!session) return nullptr;
  s->session_ = *session;
  RemoteDesktopSession* self = s.get();
  // The handler holds a plain pointer. It stays good when the unique_ptr is moved, and the
  // destructor drops the subscription before anything else.
  s->closed_ = s->bus_->subscribe(s->session_, "org.freedesktop.portal.Session", "Closed",
                                  [self](sd_bus_message*) { self->state_ = State::closed; });
  return s;
}

RemoteDesktopSession::RemoteDesktopSession(std::unique_ptr<PortalBus> bus, RestoreTokenStore& tokens)
    : bus_(std::move(bus)), tokens_(tokens) {}

RemoteDesktopSession::~RemoteDesktopSession() {
  closed_.reset();
  if (state_ != State::closed) bus_->closeSession(session_);
}

void RemoteDesktopSession::start(std::function<void(bool granted)> done) {
  state_ = State::starting;
  const bool sent = bus_->requestAsync(
      kInterface, "Start", {{'o', session_, {}}, {'s', "", {}}}, {{"handle_token", bus_->nextToken()}},
      [this, done](std::optional<Response> r) {
        // Closed may arrive before the answer to Start; the session then stays closed and no token
        // is kept.
        if (state_ == State::closed) {
          done(false);
          return;
        }
        // Code 0 alone is not enough: "devices" is a bit mask that must include the keyboard. 3 &
        // 1 is 1 and grants, 2 & 1 is 0 and refuses, and a missing entry refuses too.
        const bool granted = r && r->code == 0 && r->results.numbers.count("devices") &&
                             (r->results.numbers.at("devices") & kKeyboard) != 0;
        if (r) keepToken(version_, *r, tokens_);
        state_ = granted ? State::started : State::refused;
        done(granted);
      });
  if (!sent) {
    state_ = State::refused;
    done(false);
  }
}

std::optional<int> keysymForCharacter(char32_t c) {
  if (c == U'\n') return 0xff0d;  // Return
  if (c == U'\t') return 0xff09;  // Tab
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return static_cast<int>(c);
  if (c < 0xa0 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return std::nullopt;
  // The euro sign, U+20AC, becomes 0x010020AC.
  return static_cast<int>(0x01000000 + c);
}

std::vector<int> keysymsForText(std::string_view utf8) {
  std::vector<int> keysyms;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // U8_NEXT moves i forward even over malformed bytes, for which it makes c negative, so
    // skipping them cannot loop forever.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;
    if (auto keysym = keysymForCharacter(static_cast<char32_t>(c))) keysyms.push_back(*keysym);
  }
  return keysyms;
}

void RemoteDesktopSession::queue(const std::vector<Key>& keys) {
  queue_.insert(queue_.end(), keys.begin(), keys.end());
  sendNext();
}

void RemoteDesktopSession::sendNext() {
  while (!inFlight_ && !queue_.empty()) {
    const Key key = queue_.front();
    queue_.pop_front();
    const std::string session = session_;
    inFlight_ = bus_->callAsync(
        kInterface, "NotifyKeyboardKeysym",
        [&](sd_bus_message* m) {
          int r = sd_bus_message_append(m, "o", session.c_str());
          if (r >= 0) r = appendOptions(m, {});
          if (r >= 0) r = sd_bus_message_append(m, "iu", key.keysym, key.down ? 1u : 0u);
          return r;
        },
        kAnswerTimeout, [this, key](bool answered) { keyAnswered(key, answered); });
    // A key that could not even be queued is as good as refused.
    if (!inFlight_) keyAnswered(key, false);
  }
}

void RemoteDesktopSession::keyAnswered(const Key& key, bool answered) {
  inFlight_ = false;
  if (!answered) ++failures_;
  // A press without an answer may still have reached the desktop: its release follows.
  if (key.down) {
    down_.push_back(key.keysym);
  } else if (auto it = std::find(down_.rbegin(), down_.rend(), key.keysym); it != down_.rend()) {
    // base() of a reverse iterator points one past its element, hence the step first: with
    // Control_L and v down and v found, next(it).base() is the position of v.
    down_.erase(std::next(it).base());
  }
  // Each release is tried once, answered or not; what follows a refused key is dropped
  // but for the releases of the keys still down.
  if (!answered && !queue_.empty()) {
    // If the press of v in Ctrl+V fails, down_ holds Control_L and v, and the queue becomes v up,
    // Control_L up. If Control_L's own press fails, only its release remains and v is not sent.
    queue_.clear();
    for (auto it = down_.rbegin(); it != down_.rend(); ++it) queue_.push_back({*it, false});
  }
  sendNext();
}

bool RemoteDesktopSession::postPaste(desktop::PasteChord chord) {
  if (state_ != State::started) return false;
  const std::vector<uint32_t> keysyms = desktop::chordKeysyms(chord);
  if (keysyms.empty()) return false;
  std::vector<Key> keys;
  for (uint32_t k : keysyms) keys.push_back({static_cast<int>(k), true});
  // Released in reverse, so the modifier is held around the key: Control_L down, v down, v up,
  // Control_L up. Testing i before the decrement keeps the unsigned index from wrapping.
  for (size_t i = keysyms.size(); i-- > 0;) keys.push_back({static_cast<int>(keysyms[i]), false});
  queue(keys);
  return true;
}

bool RemoteDesktopSession::typeText(std::string_view utf8) {
  if (state_ != State::started) return false;
  std::vector<Key> keys;
  for (int keysym : keysymsForText(utf8)) {
    // Each character is released before the next is pressed, so the two l's of "hello" arrive as
    // two strokes.
    keys.push_back({keysym, true});
    keys.push_back({keysym, false});
  }
  queue(keys);
  return true;
}

}  // namespace murvel::portal
