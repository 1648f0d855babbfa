// The flow link: a flow client and the host that records and transcribes exchange one
// state file and one command file in the app-group container, each write announced
// by a session-wide notification.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/core/link/darwin_notification.h"

namespace murvel {

// Time points of the flow files: whole seconds, over a range that holds the first
// day of year 1 (the "distant past" of a state never written).
using FlowTime = std::chrono::sys_seconds;

// RFC 3339 in UTC with whole seconds and "Z"; reading accepts "Z" or a "+hh:mm"
// offset and rejects fractions and every other form.
std::string formatFlowTime(FlowTime t);
std::optional<FlowTime> parseFlowTime(std::string_view text);
FlowTime distantPast();  // 0001-01-01T00:00:00Z

enum class MurvelFlowPhase { idle, recording, processing, ready, error };

struct MurvelFlowModeSummary {
  std::string id;
  std::string name;
  bool useAppleIntelligence = false;
  bool operator==(const MurvelFlowModeSummary&) const = default;
};

struct MurvelFlowState {
  bool isFlowArmed = false;
  FlowTime heartbeatAt = distantPast();
  MurvelFlowPhase phase = MurvelFlowPhase::idle;
  std::string requestID;
  std::string activeModeID = "standard";
  std::string activeModeName = "Standard";
  std::vector<MurvelFlowModeSummary> modes;
  float liveLevel = 0;
  std::optional<std::string> resultText;
  std::optional<std::int64_t> asrLatencyMs;
  std::optional<std::string> errorMessage;
  FlowTime updatedAt{};

  bool isSessionLive(FlowTime now, double maxAge) const;
  bool operator==(const MurvelFlowState&) const = default;

  // Throws murvel::json::EncodeError for a level that is not finite.
  nlohmann::json toJson() const;
  // Throws murvel::json::DecodeError.
  static MurvelFlowState fromJson(const nlohmann::json& j);
};

struct MurvelFlowCommand {
  enum class Kind { start, stop, cancel, selectMode };
  Kind kind = Kind::start;
  std::string requestID;
  std::optional<std::string> modeID;
  FlowTime createdAt{};

  bool operator==(const MurvelFlowCommand&) const = default;
  nlohmann::json toJson() const;
  static MurvelFlowCommand fromJson(const nlohmann::json& j);
};

namespace MurvelFlowNotification {
const std::string& appGroupID();     // "group." + the identifier prefix
const std::string& commandPosted();  // prefix + ".v2.flow.command"
const std::string& stateUpdated();   // prefix + ".v2.flow.state"
void post(const std::string& name);
}  // namespace MurvelFlowNotification

class MurvelFlowIPCStore {
public:
  using Clock = std::function<FlowTime()>;

  // Without a folder: the app-group container, else the user's own fallback folder
  // (see fallbackDirectory).
  explicit MurvelFlowIPCStore(std::optional<std::filesystem::path> directory = std::nullopt, Clock clock = {});

  // "$XDG_RUNTIME_DIR/MurvelFlowIPC", else "<temp>/MurvelFlowIPC-<uid>", made with mode
  // 0700. None when the folder is a symbolic link, not a folder, or belongs to
  // another user: the link then writes nothing and reads the defaults.
  static std::optional<std::filesystem::path> fallbackDirectory();

  const std::filesystem::path& directory() const { return directory_; }
  std::filesystem::path stateURL() const { return directory_ / "murvel-v2-flow-state.json"; }
  std::filesystem::path commandURL() const { return directory_ / "murvel-v2-flow-command.json"; }

  void writeState(const MurvelFlowState& state, bool notify) const;
  MurvelFlowState readState() const;
  void writeCommand(const MurvelFlowCommand& command, bool notify) const;
  std::optional<MurvelFlowCommand> readCommand() const;

private:
  std::filesystem::path directory_;  // empty when no safe folder exists
  Clock clock_;
};

// Observes one flow notification while it exists (the kit's observer underneath).
class MurvelDarwinObserver {
public:
  MurvelDarwinObserver(std::string name, std::function<void()> handler) : observer_(std::move(name), std::move(handler)) {}
  bool isObserving() const { return observer_.isObserving(); }

private:
  quorvin::DarwinNotification observer_;
};

}  // namespace murvel
