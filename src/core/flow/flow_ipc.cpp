#include "core/flow/flow_ipc.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "base/atomic_file.h"
#include "base/json.h"
#include "kit/core/foundation/app_config.h"

namespace murvel {

namespace {

using Json = nlohmann::json;

const json::CaseTable<MurvelFlowPhase>& phases() {
  static const json::CaseTable<MurvelFlowPhase> t = {{MurvelFlowPhase::idle, "idle"},
                                                     {MurvelFlowPhase::recording, "recording"},
                                                     {MurvelFlowPhase::processing, "processing"},
                                                     {MurvelFlowPhase::ready, "ready"},
                                                     {MurvelFlowPhase::error, "error"}};
  return t;
}

const json::CaseTable<MurvelFlowCommand::Kind>& kinds() {
  using K = MurvelFlowCommand::Kind;
  static const json::CaseTable<K> t = {{K::start, "start"}, {K::stop, "stop"}, {K::cancel, "cancel"},
                                       {K::selectMode, "selectMode"}};
  return t;
}

FlowTime timeField(const Json& obj, std::string_view key) {
  std::string text = json::requiredField<std::string>(obj, key);
  auto t = parseFlowTime(text);
  if (!t) throw json::DecodeError("time point not in internet form");
  return *t;
}

bool twoDigits(std::string_view s, std::size_t at, int& out) {
  if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

// A folder of the user's own: made 0700 when missing, refused when it is a link, not
// a folder, or another user's.
std::optional<std::filesystem::path> ownFolder(const std::filesystem::path& p) {
  ::mkdir(p.c_str(), 0700);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
  if ((st.st_mode & 077) != 0 && ::chmod(p.c_str(), 0700) != 0) return std::nullopt;
  return p;
}

void writeFile(const std::filesystem::path& path, const std::string& data) {
  try {
    quorvin::AppConfig::ensureFolder(path.parent_path());  // the container is made by its first writer
    writeFileAtomically(path, data, 0600);
  } catch (const std::exception&) {
    // A failed write is dropped; the old file stays.
  }
}

std::optional<Json> readJson(const std::filesystem::path& path) {
  try {
    auto text = readFile(path, 16u * 1024u * 1024u);
    if (!text) return std::nullopt;
    return json::parse(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

FlowTime distantPast() { return std::chrono::sys_days(std::chrono::year(1) / 1 / 1); }

std::string formatFlowTime(FlowTime t) {
  using namespace std::chrono;
  sys_days day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss<seconds> hms(t - day);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

std::optional<FlowTime> parseFlowTime(std::string_view s) {
  using namespace std::chrono;
  if (s.size() < 20) return std::nullopt;
  int y1, y2, mo, d, h, mi, se;
  if (!twoDigits(s, 0, y1) || !twoDigits(s, 2, y2) || s[4] != '-' || !twoDigits(s, 5, mo) || s[7] != '-' ||
      !twoDigits(s, 8, d) || (s[10] != 'T' && s[10] != 't') || !twoDigits(s, 11, h) || s[13] != ':' ||
      !twoDigits(s, 14, mi) || s[16] != ':' || !twoDigits(s, 17, se))
    return std::nullopt;
  std::string_view zone = s.substr(19);
  int offsetMinutes = 0;
  if (zone == "Z" || zone == "z") {
    offsetMinutes = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int oh, om;
    if (!twoDigits(zone, 1, oh) || !twoDigits(zone, 4, om) || oh > 23 || om > 59) return std::nullopt;
    offsetMinutes = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  year_month_day ymd(year(y1 * 100 + y2), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d)));
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  return sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) - minutes(offsetMinutes);
}

bool MurvelFlowState::isSessionLive(FlowTime now, double maxAge) const {
  if (!isFlowArmed) return false;
  double age = std::chrono::duration<double>(now - heartbeatAt).count();
  return age <= maxAge;
}

Json MurvelFlowState::toJson() const {
  if (!std::isfinite(liveLevel)) throw json::EncodeError("live level is not finite");
  Json j = Json::object();
  j["isFlowArmed"] = isFlowArmed;
  j["heartbeatAt"] = formatFlowTime(heartbeatAt);
  j["phase"] = std::string(json::rawOfCase(phases(), phase));
  j["requestID"] = requestID;
  j["activeModeID"] = activeModeID;
  j["activeModeName"] = activeModeName;
  Json list = Json::array();
  for (const auto& m : modes) list.push_back({{"id", m.id}, {"name", m.name}, {"useAppleIntelligence", m.useAppleIntelligence}});
  j["modes"] = list;
  j["liveLevel"] = liveLevel;
  if (resultText) j["resultText"] = *resultText;
  if (asrLatencyMs) j["asrLatencyMs"] = *asrLatencyMs;
  if (errorMessage) j["errorMessage"] = *errorMessage;
  j["updatedAt"] = formatFlowTime(updatedAt);
  return j;
}

MurvelFlowState MurvelFlowState::fromJson(const Json& j) {
  const Json& o = json::asObject(j, "flow state");
  MurvelFlowState s;
  s.isFlowArmed = json::requiredField<bool>(o, "isFlowArmed");
  s.heartbeatAt = timeField(o, "heartbeatAt");
  s.phase = json::decodeCase(phases(), json::requiredValue(o, "phase"), "phase");
  s.requestID = json::requiredField<std::string>(o, "requestID");
  s.activeModeID = json::requiredField<std::string>(o, "activeModeID");
  s.activeModeName = json::requiredField<std::string>(o, "activeModeName");
  s.modes = json::decodeList<MurvelFlowModeSummary>(json::requiredValue(o, "modes"), "modes", [](const Json& e) {
    const Json& m = json::asObject(e, "mode");
    return MurvelFlowModeSummary{json::requiredField<std::string>(m, "id"), json::requiredField<std::string>(m, "name"),
                                 json::requiredField<bool>(m, "useAppleIntelligence")};
  });
  // A double beyond float's range has no float value (the conversion would be undefined).
  const double level = json::requiredField<double>(o, "liveLevel");
  if (!(std::fabs(level) <= std::numeric_limits<float>::max())) throw json::DecodeError("live level out of range");
  s.liveLevel = static_cast<float>(level);
  s.resultText = json::optionalField<std::string>(o, "resultText");
  s.asrLatencyMs = json::optionalField<std::int64_t>(o, "asrLatencyMs");
  s.errorMessage = json::optionalField<std::string>(o, "errorMessage");
  s.updatedAt = timeField(o, "updatedAt");
  return s;
}

Json MurvelFlowCommand::toJson() const {
  Json j = Json::object();
  j["kind"] = std::string(json::rawOfCase(kinds(), kind));
  j["requestID"] = requestID;
  if (modeID) j["modeID"] = *modeID;
  j["createdAt"] = formatFlowTime(createdAt);
  return j;
}

MurvelFlowCommand MurvelFlowCommand::fromJson(const Json& j) {
  const Json& o = json::asObject(j, "flow command");
  MurvelFlowCommand c;
  c.kind = json::decodeCase(kinds(), json::requiredValue(o, "kind"), "kind");
  c.requestID = json::requiredField<std::string>(o, "requestID");
  c.modeID = json::optionalField<std::string>(o, "modeID");
  c.createdAt = timeField(o, "createdAt");
  return c;
}

namespace MurvelFlowNotification {
const std::string& appGroupID() { return quorvin::AppConfig::appGroupID(); }
const std::string& commandPosted() {
  static const std::string n = quorvin::AppConfig::bundleID() + ".v2.flow.command";
  return n;
}
const std::string& stateUpdated() {
  static const std::string n = quorvin::AppConfig::bundleID() + ".v2.flow.state";
  return n;
}
void post(const std::string& name) { quorvin::DarwinNotification::post(name); }
}  // namespace MurvelFlowNotification

std::optional<std::filesystem::path> MurvelFlowIPCStore::fallbackDirectory() {
  // A shared temporary folder would let another local user read states (which carry
  // dictated text) or plant commands: the folder must be the user's own.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
    return ownFolder(std::filesystem::path(runtime) / "MurvelFlowIPC");
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return ownFolder(temp / ("MurvelFlowIPC-" + std::to_string(::getuid())));
}

MurvelFlowIPCStore::MurvelFlowIPCStore(std::optional<std::filesystem::path> directory, Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); })) {
  if (directory) {
    directory_ = *directory;
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
  } else if (auto container = quorvin::AppConfig::appGroupContainer()) {
    directory_ = *container;
  } else if (auto fallback = fallbackDirectory()) {
    directory_ = *fallback;
  }
}

void MurvelFlowIPCStore::writeState(const MurvelFlowState& state, bool notify) const {
  std::string data;
  try {
    data = state.toJson().dump();
  } catch (const std::exception&) {
    return;  // nothing written, nothing posted
  }
  if (!directory_.empty()) writeFile(stateURL(), data);
  if (notify) MurvelFlowNotification::post(MurvelFlowNotification::stateUpdated());
}

MurvelFlowState MurvelFlowIPCStore::readState() const {
  if (!directory_.empty()) {
    if (auto j = readJson(stateURL())) {
      try {
        return MurvelFlowState::fromJson(*j);
      } catch (const std::exception&) {
      }
    }
  }
  MurvelFlowState fallback;
  fallback.updatedAt = clock_();
  return fallback;
}

void MurvelFlowIPCStore::writeCommand(const MurvelFlowCommand& command, bool notify) const {
  std::string data;
  try {
    data = command.toJson().dump();
  } catch (const std::exception&) {
    return;
  }
  if (!directory_.empty()) writeFile(commandURL(), data);
  if (notify) MurvelFlowNotification::post(MurvelFlowNotification::commandPosted());
}

std::optional<MurvelFlowCommand> MurvelFlowIPCStore::readCommand() const {
  if (directory_.empty()) return std::nullopt;
  auto j = readJson(commandURL());
  if (!j) return std::nullopt;
  try {
    return MurvelFlowCommand::fromJson(*j);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace murvel
