/*
 * Passes commands and state between two processes as small JSON files and can announce a change
 * with a named notification. send replaces the whole queue and puts each context into a reply file
 * named by its command's id; readCommands joins the two again through that id. Order matters:
 * reply files are written before the queue that refers to them, and the notification goes out
 * last. Queue and reply files can still disagree, so the removal methods judge leftovers by id and
 * by age.
 */
#include "kit/core/link/keyboard_channel.h"

#include <sys/stat.h>

#include "base/atomic_file.h"
#include "base/json.h"
#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/link/darwin_notification.h"

namespace quorvin {

namespace fs = std::filesystem;
namespace json = murvel::json;
using KeyboardBridge::Command;
using KeyboardBridge::Json;
using KeyboardBridge::State;

namespace {

constexpr std::uintmax_t maxFileBytes = 64u * 1024u * 1024u;

// An absent file and one that does not parse give the same empty result, so callers cannot tell
// them apart.
std::optional<Json> readJson(const fs::path& path) {
  try {
    auto text = murvel::readFile(path, maxFileBytes);
    if (!text) return std::nullopt;
    return json::parse(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void removeFile(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

KeyboardChannel KeyboardChannel::shared() {
  if (auto container = AppConfig::appGroupContainer()) return KeyboardChannel(*container);
  return KeyboardChannel(AppConfig::applicationSupport() / std::string(AppConfig::fallbackFolderName()));
}

fs::path KeyboardChannel::replyURL(const murvel::Uuid& id) const { return folder() / ("reply-" + id.str() + ".json"); }

bool KeyboardChannel::writeJson(const fs::path& path, const Json& value) const {
  try {
    AppConfig::ensureFolder(folder());
  } catch (const murvel::FileError&) {
    return false;
  }
  // Reply contexts and the live transcript are the user's text: the folder is theirs alone.
  ::chmod(folder().c_str(), 0700);
  std::string data;
  try {
    // nlohmann::json would write NaN or infinity as null, which is no longer a number to the
    // reader, so such a value is refused. dump itself throws on strings that are not valid UTF-8.
    if (!json::allFinite(value)) return false;
    data = value.dump();
  } catch (const std::exception&) {
    return false;
  }
  try {
    murvel::writeFileAtomically(path, data, 0600);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Collects the paths before returning them, so callers can delete files while they walk the list.
std::vector<fs::path> KeyboardChannel::replyFileURLs() const {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder(), ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.rfind("reply-", 0) == 0 && name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0)
      out.push_back(folder() / name);
  }
  return out;
}

std::optional<KeyboardChannel::ReplyContext> KeyboardChannel::readReply(const fs::path& path) const {
  auto j = readJson(path);
  if (!j) return std::nullopt;
  try {
    const Json& o = json::asObject(*j, "reply context");
    ReplyContext c;
    c.id = json::Coder<murvel::Uuid>::decode(json::requiredValue(o, "id"), "id");
    c.context = json::requiredField<std::string>(o, "context");
    c.sentAt = KeyboardBridge::decodeDate(json::requiredValue(o, "sentAt"), "sentAt");
    return c;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<Command>> KeyboardChannel::readQueue() const {
  auto j = readJson(folder() / "keyboard-command.json");
  if (!j) return std::nullopt;
  try {
    return json::decodeList<Command>(*j, "commands", [](const Json& e) { return Command::fromJson(e); });
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void KeyboardChannel::write(const State& state, bool notify) const {
  try {
    writeJson(folder() / "keyboard-state.json", state.toJson());
  } catch (const std::exception&) {
    // A state that cannot be encoded writes nothing.
  }
  if (notify) DarwinNotification::post(KeyboardBridge::stateNotification());
}

std::optional<State> KeyboardChannel::readState() const {
  auto j = readJson(folder() / "keyboard-state.json");
  if (!j) return std::nullopt;
  try {
    return State::fromJson(*j);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void KeyboardChannel::send(const std::vector<Command>& commands, bool notify) const {
  // Keeps the tail of the list: of 15 commands the first three are dropped and the last 12 stay.
  std::vector<Command> kept(commands.size() > maxQueued ? commands.end() - maxQueued : commands.begin(),
                            commands.end());
  // Must be read before the queue is replaced below. An id that was already queued does not get
  // its reply file written again, so a context removed in the meantime does not come back when the
  // same command is sent once more.
  std::set<murvel::Uuid> queued;
  if (auto old = readQueue())
    for (const Command& c : *old) queued.insert(c.id);
  for (const Command& c : kept) {
    if (!c.context || queued.count(c.id)) continue;
    writeJson(replyURL(c.id), {{"id", c.id.str()}, {"context", *c.context}, {"sentAt", KeyboardBridge::encodeDate(c.sentAt)}});
  }
  Json queue = Json::array();
  for (const Command& c : kept) queue.push_back(c.withoutContext().toJson());
  writeJson(folder() / "keyboard-command.json", queue);
  for (const fs::path& p : replyFileURLs())
    if (!readReply(p)) removeFile(p);
  // Reply files survive only for kept commands that still carry a context. This drops those of
  // commands cut by the limit, and it is how scrubReplyContext deletes a context: it resets the
  // field and sends the list again.
  std::set<murvel::Uuid> withContext;
  for (const Command& c : kept)
    if (c.context) withContext.insert(c.id);
  for (const fs::path& p : replyFileURLs()) {
    auto r = readReply(p);
    if (r && !withContext.count(r->id)) removeFile(replyURL(r->id));
  }
  if (notify) DarwinNotification::post(KeyboardBridge::commandNotification());
}

std::vector<Command> KeyboardChannel::readCommands() const {
  auto queue = readQueue();
  if (!queue) return {};
  for (Command& c : *queue) {
    // A command whose reply file is gone is still returned, only without a context.
    if (c.context) continue;
    if (auto r = readReply(replyURL(c.id))) c.context = r->context;
  }
  return *queue;
}

void KeyboardChannel::removeReplyContext(const murvel::Uuid& id) const { removeFile(replyURL(id)); }

// Returns whether a readable context stays on disk. An excepted id stays, and any other queued id
// loses its context at any age. An unqueued one stays while younger than commandLifetime, since
// send writes reply files first and the command may be about to appear in the queue: at 19 seconds
// it stays, at 20 it goes.
bool KeyboardChannel::removeReplyContexts(const std::set<murvel::Uuid>& except, murvel::TimePoint now) const {
  std::set<murvel::Uuid> queued;
  if (auto q = readQueue())
    for (const Command& c : *q) queued.insert(c.id);
  for (const fs::path& p : replyFileURLs())
    if (!readReply(p)) removeFile(p);
  bool left = false;
  for (const fs::path& p : replyFileURLs()) {
    auto c = readReply(p);
    if (!c) continue;
    if (except.count(c->id)) {
      left = true;
    } else if (queued.count(c->id)) {
      removeFile(replyURL(c->id));
    } else if (KeyboardBridge::secondsBetween(c->sentAt, now) < KeyboardBridge::commandLifetime) {
      left = true;
    } else {
      removeFile(replyURL(c->id));
    }
  }
  return left;
}

bool KeyboardChannel::scrubReplyContext(murvel::TimePoint now) const {
  std::vector<Command> commands = readCommands();
  bool result = false;
  for (const fs::path& p : replyFileURLs()) {
    if (!readReply(p)) {
      removeFile(p);
      result = true;
    }
  }
  auto stale = [&](const Command& c) {
    return c.context && KeyboardBridge::secondsBetween(c.sentAt, now) >= KeyboardBridge::replyContextLifetime;
  };
  bool anyStale = false;
  for (const Command& c : commands) anyStale = anyStale || stale(c);
  if (anyStale) {
    std::vector<Command> scrubbed = commands;
    for (Command& c : scrubbed)
      if (stale(c)) c.context.reset();
    // The commands stay queued; send deletes the files of the contexts reset here and leaves the
    // fresh ones alone, because their ids are already in the queue.
    send(scrubbed, false);
    result = true;
  }
  // Reply files without a queued command are judged by their own sentAt; the queued ones were
  // settled above.
  std::set<murvel::Uuid> ids;
  for (const Command& c : commands) ids.insert(c.id);
  for (const fs::path& p : replyFileURLs()) {
    auto c = readReply(p);
    if (!c || ids.count(c->id)) continue;
    if (KeyboardBridge::secondsBetween(c->sentAt, now) >= KeyboardBridge::replyContextLifetime) {
      removeFile(replyURL(c->id));
      result = true;
    }
  }
  return result;
}

void KeyboardChannel::markWiped(murvel::TimePoint at) const {
  writeJson(folder() / "wiped.json", {{"at", KeyboardBridge::encodeDate(at)}});
  DarwinNotification::post(KeyboardBridge::stateNotification());
}

std::optional<murvel::TimePoint> KeyboardChannel::wipedAt() const {
  auto j = readJson(folder() / "wiped.json");
  if (!j) return std::nullopt;
  try {
    return KeyboardBridge::decodeDate(json::requiredValue(json::asObject(*j, "wipe"), "at"), "at");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Leaves wiped.json in place, so wipedAt still answers afterwards. removeKeyboardFiles deletes the
// whole folder and the marker with it.
void KeyboardChannel::clear() const {
  removeFile(folder() / "keyboard-state.json");
  removeFile(folder() / "keyboard-command.json");
  for (const fs::path& p : replyFileURLs()) removeFile(p);
  removeLegacyFiles();
}

void KeyboardChannel::removeLegacyFiles() const {
  removeFile(directory_ / "keyboard-state.json");
  removeFile(directory_ / "keyboard-command.json");
}

void KeyboardChannel::removeKeyboardFiles() const {
  clear();
  std::error_code ec;
  fs::remove_all(folder(), ec);
  removeFile(directory_ / "keyboard.log");
  std::optional<fs::path> shared;
  {
    // The lookup takes the held lock as its argument; the block releases it before the log file is
    // touched.
    std::unique_lock<std::mutex> lock(Diagnostics::urlLock());
    shared = Diagnostics::sharedLogURLLocked(lock);
  }
  if (shared) {
    // Makes paths comparable by text: "/a/./b/" normalizes to "/a/b/", and cutting its empty file
    // name gives "/a/b". Without this a trailing slash would make equal folders differ. Symbolic
    // links are not resolved.
    auto standard = [](const fs::path& p) {
      fs::path n = p.lexically_normal();
      return n.has_filename() ? n : n.parent_path();
    };
    // A log that lies outside this channel's base directory is left alone.
    if (standard(shared->parent_path()) == standard(directory_)) removeFile(*shared);
  }
}

}  // namespace quorvin
