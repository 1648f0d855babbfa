// The running application on the session bus: the name app.murvel.Murvel, which is also the
// single-instance guard, and the object /app/murvel/Murvel that carries the application's
// interfaces. The object exports every QDBusAbstractAdaptor created with object() as its
// parent; org.freedesktop.Application is the first of them: Activate brings the studio
// window to the front, ActivateAction takes what a second start was asked for
// ("show-page" with a page name, "preview-hud").
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <chrono>

namespace murvel {

class MurvelBusService : public QObject {
  Q_OBJECT

public:
  static constexpr const char* kServiceName = "app.murvel.Murvel";
  static constexpr const char* kObjectPath = "/app/murvel/Murvel";
  static constexpr const char* kShowPageAction = "show-page";
  static constexpr const char* kPreviewHudAction = "preview-hud";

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
  // Asks it to run one of its actions; false when nobody answered in time.
  static bool activateRunningInstanceAction(QDBusConnection connection, const QString& action,
                                            const QVariantList& parameter, std::chrono::milliseconds timeout);

signals:
  // Another start asked for the studio window.
  void activateRequested();
  // Another start was asked to open this page ("--tab=").
  void pageRequested(const QString& pageName);
  // Another start was asked for the HUD demonstration ("--preview-hud").
  void hudPreviewRequested();

private:
  QDBusConnection connection_;
  QObject object_;
  bool registered_ = false;
  bool owned_ = false;
};

}  // namespace murvel
