/*
 * Follows the desktop's colour scheme and animation setting and signals when the resulting
 * appearance changes. Replies to the first reads and later change signals from the portal both end
 * in applyPortalValue, which stores the scheme or the motion flag. A new scheme or a changed
 * application palette leads to update(), which weighs the two and emits only on a real change.
 * Until the portal answers, the palette alone decides.
 */
#include "app/ui/appearance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QTimer>

namespace murvel {

namespace {

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr auto kAppearanceNamespace = "org.freedesktop.appearance";
constexpr auto kColorSchemeKey = "color-scheme";
constexpr auto kInterfaceNamespace = "org.gnome.desktop.interface";
constexpr auto kAnimationsKey = "enable-animations";

// Read() wraps the value in one variant more than the signal does.
QVariant unwrap(QVariant v) {
  // Peels off as many layers as there are, so a reply and a signal end in the same plain value.
  while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
    v = v.value<QDBusVariant>().variant();
  return v;
}

}  // namespace

bool chooseDarkAppearance(std::optional<std::uint32_t> portalColorScheme, const QColor& paletteWindow) {
  if (portalColorScheme) {
    switch (*portalColorScheme) {
      case 1: return true;
      case 2: return false;
      case 0: break;
      default: return false;
    }
  }
  // Strictly below one half is dark: a window of #202020 has a lightness of about 0.13 and gives
  // true.
  return paletteWindow.isValid() && paletteWindow.lightnessF() < 0.5;
}

Appearance* Appearance::system() {
  // Made on the first call and owned by the application object, which must therefore exist by
  // then; the pointer is not valid after the application is gone.
  static Appearance* instance = [] {
    auto* a = new Appearance(QCoreApplication::instance());
    a->watchPortal();
    return a;
  }();
  return instance;
}

Appearance::Appearance(QObject* parent) : QObject(parent) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  update();
}

void Appearance::watchPortal(int attemptsLeft) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus there is no retry: the palette decides and reduceMotion stays false.
  if (!bus.isConnected()) return;
  // Right after the connection opens, subscribing can fail (seen on Qt 6.4 before the
  // event loop runs); try again shortly rather than never hear of a change.
  const bool subscribed = bus.connect(kPortalService, kPortalPath, kSettingsInterface, "SettingChanged", this,
                                      SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  // With the default of 10 this makes up to eleven tries, 200 ms apart; each one also reads both
  // values again.
  if (!subscribed && attemptsLeft > 0)
    QTimer::singleShot(200, this, [this, attemptsLeft] { watchPortal(attemptsLeft - 1); });
  // Read after subscribing, so that no change falls between the two.
  readPortalValue(kAppearanceNamespace, kColorSchemeKey);
  readPortalValue(kInterfaceNamespace, kAnimationsKey);
}

void Appearance::readPortalValue(const QString& nameSpace, const QString& key) {
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, "Read");
  call << nameSpace << key;
  // Asynchronous: a portal that is being activated must not hold up the start.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
  // An error or a timeout after 2000 ms leaves the stored value as it was. With `this` as context,
  // the lambda does not run once the object is gone.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, nameSpace, key] {
    QDBusPendingReply<QVariant> reply = *watcher;
    if (!reply.isError()) applyPortalValue(nameSpace, key, unwrap(reply.value()));
    watcher->deleteLater();
  });
}

void Appearance::onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
  applyPortalValue(nameSpace, key, unwrap(value.variant()));
}

void Appearance::applyPortalValue(const QString& nameSpace, const QString& key, const QVariant& value) {
  if (nameSpace == kAppearanceNamespace && key == kColorSchemeKey) {
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // A value that is not a number counts as no answer and hands the choice back to the palette.
    portalColorScheme_ = ok ? std::optional<std::uint32_t>(scheme) : std::nullopt;
    update();
  } else if (nameSpace == kInterfaceNamespace && key == kAnimationsKey && value.canConvert<bool>()) {
    // The portal says whether animations are on, the property whether to reduce them, hence the
    // negation.
    const bool reduce = !value.toBool();
    if (reduce != reduceMotion_) {
      reduceMotion_ = reduce;
      emit reduceMotionChanged();
    }
  }
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
  // A filter on the application object sees the events of other objects too, so `watched` is
  // tested. The event is passed on, not consumed.
  if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) update();
  return QObject::eventFilter(watched, event);
}

void Appearance::update() {
  QColor window;
  // Only a GUI application has a palette; otherwise the colour stays invalid, which gives light
  // unless the portal prefers dark.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    window = QGuiApplication::palette().color(QPalette::Window);
  const bool dark = chooseDarkAppearance(portalColorScheme_, window);
  if (dark == dark_) return;
  dark_ = dark;
  emit darkChanged();
}

}  // namespace murvel
