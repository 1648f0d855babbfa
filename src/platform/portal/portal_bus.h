// A session-bus connection of our own to the desktop portal (org.freedesktop.portal.Desktop),
// for the portal back ends. Portal methods answer twice: the call returns a request object
// at once, and the outcome arrives later as that request's Response signal. Every signal
// taken from here is checked to come from the portal's own connection, so that no other
// program on the bus can press our hotkey or end our sessions. Not thread-safe: one
// connection, one thread; whoever owns it calls dispatch() when fd() is readable.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace murvel::portal {

// One shortcut as the GlobalShortcuts portal takes it: an id and its description and
// preferred trigger.
struct ShortcutSpec {
  std::string id;
  std::string description;
  std::string preferredTrigger;
  bool operator==(const ShortcutSpec&) const = default;
};

// The values of an a{sv} dictionary that our calls send.
using OptionValue = std::variant<std::string, uint32_t, bool, std::vector<ShortcutSpec>>;
using Options = std::map<std::string, OptionValue>;

// What a Response or a method reply carried, as far as the back ends read it.
struct Results {
  std::map<std::string, std::string> strings;
  std::map<std::string, uint32_t> numbers;
  std::vector<std::string> shortcutIDs;  // the ids in "shortcuts", if it was there
};

struct Response {
  uint32_t code = 2;  // 0 done, 1 the user cancelled, 2 anything else
  Results results;
};

class PortalBus {
public:
  // Opens the session bus and finds the portal; nullptr when either is missing.
  static std::unique_ptr<PortalBus> open();
  ~PortalBus();
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;

  int fd() const;
  // Handles what has arrived; never blocks.
  void dispatch();

  // The interface's "version" property; 0 when it cannot be read.
  uint32_t version(const std::string& interface);

  // A token for handle_token options, unique within this connection.
  std::string nextToken();
  // Where the portal puts the request object of `token` for this connection.
  std::string requestPath(const std::string& token) const;
  // Where the portal puts the session of `token` for this connection.
  std::string sessionPath(const std::string& token) const;

  // One argument before the options: an object path ('o', the session), a string ('s', a
  // parent window) or a list of shortcuts ('S', as a(sa{sv})).
  struct Arg {
    char type = 'o';
    std::string value;
    std::vector<ShortcutSpec> shortcuts;
  };
  using Leading = std::vector<Arg>;
  // Calls a request method and waits for its Response; `options` must hold handle_token.
  std::optional<Response> request(const std::string& interface, const std::string& method,
                                  const Leading& leading, const Options& options,
                                  std::chrono::milliseconds timeout);
  // The same, not waiting: `done` gets the Response when it arrives (from dispatch()), or
  // nothing when the call failed. False when the call could not be sent.
  bool requestAsync(const std::string& interface, const std::string& method,
                    const Leading& leading, const Options& options,
                    std::function<void(std::optional<Response>)> done);

  // Calls a method of the portal without waiting: `done` learns from dispatch() whether
  // it answered without an error (false too when no answer came within `timeout`, which
  // dispatch() notices once timeLeft() has passed). False when the call could not be
  // queued; `done` is then never called.
  bool callAsync(const std::string& interface, const std::string& method,
                 const std::function<int(sd_bus_message*)>& append, std::chrono::milliseconds timeout,
                 std::function<void(bool answered)> done);
  // How long until dispatch() must run even if nothing arrives (a call's time-out);
  // nothing while no call waits.
  std::optional<std::chrono::milliseconds> timeLeft() const;
  // Sends a method call that asks for no reply, in the order of sending; false when it
  // could not be queued. What the connection could not write yet goes out from
  // dispatch() (see wantsWrite()), so a slow portal never holds the caller.
  bool send(const std::string& path, const std::string& interface, const std::string& method,
            const std::function<int(sd_bus_message*)>& append);
  // True while queued messages wait for the socket to take them.
  bool wantsWrite() const;
  // Closes a session of ours, without waiting for the portal.
  void closeSession(const std::string& sessionPath);
  // The connection ends without waiting either: what the socket could not take yet is
  // dropped (the portal closes the sessions of a connection that ends).

  // Signals of the portal's own connection only. `handler` gets the message at its first
  // argument; the subscription lasts as long as the returned handle.
  using Subscription = std::shared_ptr<void>;
  Subscription subscribe(const std::string& path, const std::string& interface, const std::string& member,
                         std::function<void(sd_bus_message*)> handler);

private:
  PortalBus() = default;
  sd_bus* bus_ = nullptr;
  std::string owner_;       // the portal's unique name
  std::string senderPart_;  // our unique name as it appears in request paths
  uint64_t tokens_ = 0;
};

// Appends an a{sv} of `options` to a message being built.
int appendOptions(sd_bus_message* m, const Options& options);
// Reads an a{sv} at the message's position into `out`, skipping what it does not know.
int readResults(sd_bus_message* m, Results& out);

}  // namespace murvel::portal
