// The file channel between the keyboard extension and its host application, in
// "<base>/keyboard-channel/": the command queue (at most 12, contexts stored beside it
// in one reply file each), the host's state and the wipe marker. Every operation
// reads or writes whole files when called and never reports a failure.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "kit/core/link/keyboard_bridge.h"

namespace quorvin {

class KeyboardChannel {
public:
  static constexpr std::size_t maxQueued = 12;

  struct ReplyContext {
    murvel::Uuid id;
    std::string context;
    murvel::TimePoint sentAt{};
    bool operator==(const ReplyContext&) const = default;
  };

  explicit KeyboardChannel(std::filesystem::path directory) : directory_(std::move(directory)) {}
  // On the app-group container, else "Murvel" in the user's data folder.
  static KeyboardChannel shared();

  const std::filesystem::path& directory() const { return directory_; }
  std::filesystem::path folder() const { return directory_ / "keyboard-channel"; }
  std::filesystem::path replyURL(const murvel::Uuid& id) const;

  void write(const KeyboardBridge::State& state, bool notify) const;
  std::optional<KeyboardBridge::State> readState() const;
  void send(const std::vector<KeyboardBridge::Command>& commands, bool notify) const;
  std::vector<KeyboardBridge::Command> readCommands() const;
  void removeReplyContext(const murvel::Uuid& id) const;
  bool removeReplyContexts(const std::set<murvel::Uuid>& except, murvel::TimePoint now) const;
  bool scrubReplyContext(murvel::TimePoint now) const;
  void markWiped(murvel::TimePoint at) const;
  std::optional<murvel::TimePoint> wipedAt() const;
  void clear() const;
  void removeLegacyFiles() const;
  void removeKeyboardFiles() const;

private:
  bool writeJson(const std::filesystem::path& path, const KeyboardBridge::Json& value) const;
  std::vector<std::filesystem::path> replyFileURLs() const;
  std::optional<ReplyContext> readReply(const std::filesystem::path& path) const;
  std::optional<std::vector<KeyboardBridge::Command>> readQueue() const;

  std::filesystem::path directory_;
};

}  // namespace quorvin
