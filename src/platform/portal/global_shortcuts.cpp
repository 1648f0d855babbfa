#include "platform/portal/global_shortcuts.h"

#include <systemd/sd-bus.h>

#include <algorithm>

namespace murvel::portal {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr std::chrono::milliseconds kAnswerTimeout{5000};

// "osta{sv}": our session and one of our shortcuts' ids; the rest is not read.
bool isOurs(sd_bus_message* m, const std::string& session, const std::vector<ShortcutSpec>& ours) {
  const char* path = nullptr;
  const char* shortcut = nullptr;
  if (sd_bus_message_read(m, "os", &path, &shortcut) < 0 || !path || !shortcut) return false;
  return session == path &&
         std::any_of(ours.begin(), ours.end(), [&](const ShortcutSpec& s) { return s.id == shortcut; });
}

std::optional<Response> createSession(PortalBus& bus, const std::vector<ShortcutSpec>& shortcuts) {
  Options options{{"handle_token", bus.nextToken()}, {"session_handle_token", std::string(GlobalShortcutsSource::kSessionToken)}};
  if (!shortcuts.empty()) options["shortcuts"] = shortcuts;
  return bus.request(kInterface, "CreateSession", {}, options, kAnswerTimeout);
}

std::string sessionOf(PortalBus& bus, const Response& r) {
  auto it = r.results.strings.find("session_handle");
  return it != r.results.strings.end() && !it->second.empty() ? it->second : bus.sessionPath(GlobalShortcutsSource::kSessionToken);
}

}  // namespace

Clock monotonicClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  };
}

ShortcutSignalFilter::ShortcutSignalFilter(desktop::HotkeyKey key, desktop::HotkeySink& sink, Clock now)
    : key_(key), sink_(sink), now_(std::move(now)) {}

void ShortcutSignalFilter::activated() {
  if (down_) return;  // key repeat
  down_ = true;
  if (key_ == desktop::HotkeyKey::ctrlAltSpace) {
    sink_.keyDown({false, true, true}, now_());
  } else {
    sink_.hotkeyChanged(true, now_());
  }
}

void ShortcutSignalFilter::deactivated() {
  if (!down_) return;
  down_ = false;
  if (key_ != desktop::HotkeyKey::ctrlAltSpace) sink_.hotkeyChanged(false, now_());
}

void ShortcutSignalFilter::closed() { deactivated(); }

std::vector<ShortcutSpec> shortcutsFor(desktop::HotkeyKey key) {
  // Triggers in the shortcut format of the portal: modifiers in capitals, keys by their
  // xkb names.
  constexpr const char* kHold = "Diktat: halten zum Sprechen, doppelt tippen für freihändig";
  switch (key) {
    case desktop::HotkeyKey::rightAlt: break;
    case desktop::HotkeyKey::rightCtrl: return {{"dictation-right-ctrl", kHold, "Control_R"}};
    case desktop::HotkeyKey::rightSuper: return {{"dictation-right-super", kHold, "Super_R"}};
    case desktop::HotkeyKey::ctrlAltSpace:
      return {{"dictation-toggle", "Diktat starten oder beenden", "CTRL+ALT+space"}};
  }
  return {{"dictation-right-alt", kHold, "Alt_R"},
          {"dictation-right-altgr", "Diktat mit AltGr: halten zum Sprechen, doppelt tippen für freihändig",
           "ISO_Level3_Shift"}};
}

bool needsBind(const Results& created, const std::string& shortcutID) {
  return std::find(created.shortcutIDs.begin(), created.shortcutIDs.end(), shortcutID) == created.shortcutIDs.end();
}

bool GlobalShortcutsSource::trial() {
  auto bus = PortalBus::open();
  if (!bus) return false;
  const auto created = createSession(*bus, {});
  if (!created || created->code != 0) return false;
  bus->closeSession(sessionOf(*bus, *created));
  return true;
}

GlobalShortcutsSource::GlobalShortcutsSource(Clock now) : now_(std::move(now)) {}

GlobalShortcutsSource::~GlobalShortcutsSource() { stop(); }

std::optional<std::string> GlobalShortcutsSource::start(desktop::HotkeyKey key, desktop::HotkeySink& sink) {
  stop();
  bus_ = PortalBus::open();
  if (!bus_) return "Das Tastenkürzel lässt sich nicht beim Desktop anmelden: Der Desktop-Portaldienst antwortet nicht.";
  const std::vector<ShortcutSpec> shortcuts = shortcutsFor(key);
  filter_ = std::make_unique<ShortcutSignalFilter>(key, sink, now_);
  // Subscribed before the session exists, so that no early press is missed; the session's
  // path is known only afterwards, and is checked per signal.
  const std::string desktop = "/org/freedesktop/portal/desktop";
  subscriptions_.push_back(bus_->subscribe(desktop, kInterface, "Activated", [this, shortcuts](sd_bus_message* m) {
    if (filter_ && isOurs(m, session_, shortcuts)) filter_->activated();
  }));
  subscriptions_.push_back(bus_->subscribe(desktop, kInterface, "Deactivated", [this, shortcuts](sd_bus_message* m) {
    if (filter_ && isOurs(m, session_, shortcuts)) filter_->deactivated();
  }));
  const auto created = createSession(*bus_, shortcuts);
  if (!created || created->code != 0) {
    stop();
    return "Das Tastenkürzel lässt sich nicht beim Desktop anmelden: Der Desktop hat die Anmeldung abgelehnt.";
  }
  session_ = sessionOf(*bus_, *created);
  subscriptions_.push_back(bus_->subscribe(session_, "org.freedesktop.portal.Session", "Closed", [this](sd_bus_message*) {
    if (filter_) filter_->closed();
  }));
  if (std::any_of(shortcuts.begin(), shortcuts.end(),
                  [&](const ShortcutSpec& s) { return needsBind(created->results, s.id); })) {
    // Newer desktops may ask the user to confirm the binding: the answer is not awaited.
    const Options options{{"handle_token", bus_->nextToken()}};
    bus_->requestAsync(kInterface, "BindShortcuts", {{'o', session_, {}}, {'S', {}, shortcuts}, {'s', "", {}}}, options,
                       [](std::optional<Response>) {});
  }
  return std::nullopt;
}

void GlobalShortcutsSource::stop() {
  subscriptions_.clear();
  if (bus_ && !session_.empty()) bus_->closeSession(session_);
  session_.clear();
  filter_.reset();
  bus_.reset();
}

int GlobalShortcutsSource::fd() const { return bus_ ? bus_->fd() : -1; }

void GlobalShortcutsSource::dispatch() {
  if (bus_) bus_->dispatch();
}

}  // namespace murvel::portal
