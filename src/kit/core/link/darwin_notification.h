// Name-only notifications between the processes of one user session, carried as
// D-Bus signals on the session bus. A notification "a.b.c.member" is the signal
// `member` of interface "a.b.c" at path "/a/b/c", with no arguments: a receiver
// learns only that it happened and reads the files it cares about again.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quorvin {

class DarwinNotification {
public:
  // Posts one notification of that name. Reports nothing.
  static void post(const std::string& name);

  // Observes `name` from construction to destruction. The handler runs on this
  // observer's delivery thread, once per delivered notification; it may destroy its
  // own observer. After the destructor returns (from any other thread) the handler is
  // not called again.
  DarwinNotification(std::string name, std::function<void()> handler);
  ~DarwinNotification();
  DarwinNotification(const DarwinNotification&) = delete;
  DarwinNotification& operator=(const DarwinNotification&) = delete;

  // Whether the observer is registered with the bus (false when no session bus
  // could be reached).
  bool isObserving() const;

  struct Address {
    std::string path;
    std::string interface;
    std::string member;
  };
  // How a notification name maps onto the bus; characters the bus does not allow
  // become "_".
  static Address addressOf(const std::string& name);

  struct State;

private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvin
