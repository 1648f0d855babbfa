#include "app/shell/bus_service.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

namespace murvel {

namespace {

// The desktop's standard activation interface, at the object path of the bus name.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
  ApplicationAdaptor(QObject* object, MurvelBusService* service) : QDBusAbstractAdaptor(object), service_(service) {}

public slots:
  void Activate(const QVariantMap& platformData) {
    Q_UNUSED(platformData);
    emit service_->activateRequested();
  }
  // Unknown actions and malformed parameters are ignored: the caller is any process of the
  // session.
  void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData) {
    Q_UNUSED(platformData);
    if (name == QLatin1String(MurvelBusService::kShowPageAction)) {
      QVariant page = parameter.size() == 1 ? parameter.front() : QVariant();
      if (page.canConvert<QDBusVariant>() && page.typeId() == qMetaTypeId<QDBusVariant>())
        page = qvariant_cast<QDBusVariant>(page).variant();
      if (page.typeId() == QMetaType::QString) emit service_->pageRequested(page.toString());
    } else if (name == QLatin1String(MurvelBusService::kPreviewHudAction) && parameter.isEmpty()) {
      emit service_->hudPreviewRequested();
    }
  }

private:
  MurvelBusService* service_;
};

}  // namespace

MurvelBusService::MurvelBusService(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
  new ApplicationAdaptor(&object_, this);
}

MurvelBusService::~MurvelBusService() {
  if (owned_) connection_.unregisterService(kServiceName);
  if (registered_) connection_.unregisterObject(kObjectPath);
}

MurvelBusService::Claim MurvelBusService::claim() {
  if (!connection_.isConnected()) return Claim::noBus;
  QDBusConnectionInterface* bus = connection_.interface();
  if (!bus) return Claim::noBus;
  // The object first: a second start calls it as soon as the name is ours.
  registered_ = connection_.registerObject(kObjectPath, &object_, QDBusConnection::ExportAdaptors);
  const auto reply = bus->registerService(kServiceName, QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    if (registered_) connection_.unregisterObject(kObjectPath);
    registered_ = false;
    return reply.isValid() ? Claim::alreadyRunning : Claim::noBus;
  }
  owned_ = true;
  return Claim::owned;
}

bool MurvelBusService::activateRunningInstance(QDBusConnection connection, std::chrono::milliseconds timeout) {
  QDBusMessage call = QDBusMessage::createMethodCall(kServiceName, kObjectPath, "org.freedesktop.Application", "Activate");
  call << QVariantMap();
  const QDBusMessage reply = connection.call(call, QDBus::Block, static_cast<int>(timeout.count()));
  return reply.type() == QDBusMessage::ReplyMessage;
}

bool MurvelBusService::activateRunningInstanceAction(QDBusConnection connection, const QString& action,
                                                     const QVariantList& parameter, std::chrono::milliseconds timeout) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kServiceName, kObjectPath, "org.freedesktop.Application", "ActivateAction");
  call << action << QVariant::fromValue(parameter) << QVariantMap();
  const QDBusMessage reply = connection.call(call, QDBus::Block, static_cast<int>(timeout.count()));
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace murvel

#include "bus_service.moc"
