// Reads a foreign clipboard into a snapshot within bounds, on whichever back end: the text
// types first (the text is what a dictation's restore must bring back), each type and the
// whole item capped, and no type begun after the snapshot's time budget. A type that
// does not fit whole is left out, since a cut image or text would be a broken one. The
// technical log names the types left out and why, never their bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/capabilities.h"

namespace murvel::desktop {

struct SnapshotLimits {
  size_t perType = size_t{32} << 20;
  size_t total = size_t{64} << 20;
};

// Plain and rich text, in any of the names Wayland, X11 and the toolkits use.
bool isTextType(std::string_view type);
// The text types first, each group in the owner's order.
std::vector<std::string> textTypesFirst(std::vector<std::string> types);

class SnapshotReader {
public:
  explicit SnapshotReader(std::chrono::steady_clock::time_point deadline, SnapshotLimits limits = SnapshotLimits());

  // Reads one type: `open` asks the owner for it and returns the pipe to read (or -1 when
  // the owner refused); it is not called once the time is up. The pipe is closed here.
  void take(const std::string& type, const std::function<int()>& open);
  // The item read, as a snapshot: none when not one type arrived. Logs what was left out.
  ClipboardSnapshot finish();

private:
  enum class Read { whole, tooLarge, outOfTime, failed };
  Read readPipe(int fd, size_t limit, std::string& out) const;

  std::chrono::steady_clock::time_point deadline_;
  SnapshotLimits limits_;
  size_t used_ = 0;
  ClipboardItem item_;
  std::vector<std::string> tooLarge_, outOfTime_, unreadable_;
};

}  // namespace murvel::desktop
