// Errors of the model-hub client. The message is German, for the user; the kind is
// for code that reacts to a cause.
#pragma once

#include <stdexcept>
#include <string>

namespace murvel::hub {

class HubError : public std::runtime_error {
public:
  enum class Kind {
    invalidRepository,  // not "owner/name", or a revision we cannot store
    offline,            // the offline switch is on and the cache cannot serve the request
    network,            // no connection, timeout, connection cut
    unauthorized,       // 401/403: gated or private repository
    notFound,           // 404: repository, revision or file missing
    server,             // any other HTTP failure
    integrity,          // size or sha256 differ from the hub's listing
    unsafePath,         // a file name that would leave the snapshot folder
    diskFull,           // not enough free space, or a write failed with ENOSPC
    io,                 // another local file failure
    cancelled,          // the caller stopped the download
  };

  HubError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

private:
  Kind kind_;
};

// A link (or another file than one of ours) where the cache layout has a file or folder
// of its own: someone else could aim it anywhere, so nothing is read, written or removed
// through it.
inline HubError linkInCacheError(const std::string& name) {
  return HubError(HubError::Kind::unsafePath,
                  "Verknüpfung im Modell-Cache führt aus dem Modellordner hinaus und wird nicht verwendet: " + name);
}

}  // namespace murvel::hub
