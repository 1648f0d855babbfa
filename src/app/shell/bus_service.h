// The running application on the session bus: the name app.murvel.Murvel, which is also the
// single-instance guard, and the object /app/murvel/Murvel that carries the application's
// interfaces. The object exports every QDBusAbstractAdaptor created with object() as its
// parent; org.freedesktop.Application (Activate: bring the studio window to the front) is
// the first of them.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <chrono>

namespace murvel {

class MurvelBusService : public QObject {
  Q_OBJECT

public:
  static constexpr const char* kServiceName = "app.murvel.Murvel";
  static constexpr const char* kObjectPath = "/app/murvel/Murvel";

  enum class Claim {
    owned,           // this process is the instance
    alreadyRunning,  // another process owns the name
    noBus,           // no session bus: no guard, nobody to call
  };

  explicit MurvelBusService(QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~MurvelBusService() override;

  // The object at kObjectPath; adaptors are created with it as their parent.
  QObject* object() { return &object_; }
  QDBusConnection connection() const { return connection_; }

  // Registers the object and asks for the name, never queued and never replacing its owner.
  Claim claim();

  // Asks the instance that owns the name to bring its studio window to the front; false
  // when nobody answered in time.
  static bool activateRunningInstance(QDBusConnection connection, std::chrono::milliseconds timeout);

signals:
  // Another start asked for the studio window.
  void activateRequested();

private:
  QDBusConnection connection_;
  QObject object_;
  bool registered_ = false;
  bool owned_ = false;
};

}  // namespace murvel
