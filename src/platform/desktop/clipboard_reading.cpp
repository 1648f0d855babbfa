#include "platform/desktop/clipboard_reading.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/system_log.h"

namespace murvel::desktop {

namespace {

int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A type's name as the log shows it: a foreign program chose it, so only a short run of
// visible ASCII is kept.
std::string loggedName(const std::string& type) {
  std::string out;
  for (const char c : type.substr(0, 64)) out += (c > ' ' && c < 0x7f && c != ',') ? c : '?';
  return out;
}

std::string joined(const std::vector<std::string>& types) {
  std::string out;
  for (const auto& t : types) out += (out.empty() ? "" : ",") + loggedName(t);
  return out;
}

}  // namespace

bool isTextType(std::string_view type) {
  return type.rfind("text/", 0) == 0 || type == "UTF8_STRING" || type == "STRING" || type == "TEXT" ||
         type == "COMPOUND_TEXT";
}

std::vector<std::string> textTypesFirst(std::vector<std::string> types) {
  std::stable_partition(types.begin(), types.end(), [](const std::string& t) { return isTextType(t); });
  return types;
}

SnapshotReader::SnapshotReader(std::chrono::steady_clock::time_point deadline, SnapshotLimits limits)
    : deadline_(deadline), limits_(limits) {}

void SnapshotReader::take(const std::string& type, const std::function<int()>& open) {
  if (remainingMs(deadline_) == 0) {
    outOfTime_.push_back(type);
    return;
  }
  const int fd = open();
  if (fd < 0) {
    unreadable_.push_back(type);
    return;
  }
  std::string bytes;
  const Read r = readPipe(fd, std::min(limits_.perType, limits_.total - used_), bytes);
  ::close(fd);
  switch (r) {
    case Read::whole:
      used_ += bytes.size();
      item_.emplace_back(type, std::move(bytes));
      break;
    case Read::tooLarge: tooLarge_.push_back(type); break;
    case Read::outOfTime: outOfTime_.push_back(type); break;
    case Read::failed: unreadable_.push_back(type); break;
  }
}

SnapshotReader::Read SnapshotReader::readPipe(int fd, size_t limit, std::string& out) const {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string chunk(size_t{64} << 10, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n > 0) {
      // One byte past the limit is enough to know that the type does not fit.
      if (out.size() + static_cast<size_t>(n) > limit) return Read::tooLarge;
      out.append(chunk.data(), static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return Read::whole;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return Read::failed;
    pollfd p{fd, POLLIN, 0};
    const int wait = remainingMs(deadline_);
    if (wait == 0) return Read::outOfTime;
    const int ready = ::poll(&p, 1, wait);
    if (ready == 0) return Read::outOfTime;
    if (ready < 0 && errno != EINTR) return Read::failed;
  }
}

ClipboardSnapshot SnapshotReader::finish() {
  if (!tooLarge_.empty() || !outOfTime_.empty() || !unreadable_.empty()) {
    std::string message = "clipboard.snapshot_incomplete kept=" + std::to_string(item_.size());
    if (!tooLarge_.empty()) message += " too_large=" + joined(tooLarge_);
    if (!outOfTime_.empty()) message += " out_of_time=" + joined(outOfTime_);
    if (!unreadable_.empty()) message += " unreadable=" + joined(unreadable_);
    quorvin::SystemLog(quorvin::AppConfig::logSubsystem(), "clipboard").info(message);
  }
  // No type read is no snapshot: restoring an empty item would wipe the clipboard.
  if (item_.empty()) return {};
  ClipboardSnapshot snapshot;
  snapshot.push_back(std::move(item_));
  return snapshot;
}

}  // namespace murvel::desktop
