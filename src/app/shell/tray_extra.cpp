#include "app/shell/tray_extra.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>

#include "app/state/meeting_state.h"
#include "app/state/murvel_app_state.h"
#include "app/ui/symbol_images.h"
#include "core/log.h"

namespace murvel {

namespace {

QIcon trayIcon(bool recording) {
  // The tray draws on a panel of its own colour: a mid grey reads on light and dark ones.
  const QString symbol = recording ? QStringLiteral("waveform.circle.fill") : QStringLiteral("waveform");
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64})
    icon.addPixmap(QPixmap::fromImage(renderSymbol(symbol, QColor(0x88, 0x86, 0x84), 600, QSize(size, size))));
  return icon;
}

}  // namespace

TrayExtra::TrayExtra(QQmlEngine& engine, MurvelAppState& state, QObject* parent) : QObject(parent), state_(state) {
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Murvel/Views/tray/TrayPopup.qml")));
  QObject* object =
      component.createWithInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&state)}});
  popup_ = qobject_cast<QQuickWindow*>(object);
  if (!popup_) {
    logEvent("tray.popup_failed", {{"error", component.errorString().toStdString()}});
    delete object;
  } else {
    popup_->setParent(nullptr);
    connect(popup_, SIGNAL(quitRequested()), this, SIGNAL(quitRequested()));
    // Opening the studio window from the panel puts the panel away.
    connect(&state.navigation(), &NavigationState::activateStudioRequested, popup_, [this] { popup_->hide(); });
  }

  // Autostart usually runs before the panel: the icon is made anyway and follows a tray
  // host that appears later (an XEmbed tray is found by Qt itself; a StatusNotifier host
  // announces itself on the session bus, and the icon registers with it anew).
  if (!QSystemTrayIcon::isSystemTrayAvailable()) logEvent("tray.unavailable");
  hostWatcher_ = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus(),
                                         QDBusServiceWatcher::WatchForRegistration, this);
  connect(hostWatcher_, &QDBusServiceWatcher::serviceRegistered, this, &TrayExtra::trayHostAppeared);
  icon_ = std::make_unique<QSystemTrayIcon>(trayIcon(false));
  icon_->setToolTip(trayLook(false, false).toolTip);
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePopup();
  });
  connect(&state.hud(), &HudState::phaseChanged, this, &TrayExtra::updateIcon);
  connect(&state.meetings(), &MeetingState::isRecordingMeetingChanged, this, &TrayExtra::updateIcon);
  icon_->show();
  updateIcon();
}

void TrayExtra::trayHostAppeared() {
  logEvent("tray.host_appeared");
  if (!icon_) return;
  // Shown again, the icon is offered to the host that is there now.
  icon_->hide();
  icon_->show();
}

TrayExtra::Look TrayExtra::trayLook(bool dictating, bool meeting) {
  if (meeting) return {true, QStringLiteral("Murvel · Meeting-Aufnahme läuft")};
  if (dictating) return {true, QStringLiteral("Murvel · Diktat läuft")};
  return {false, QStringLiteral("Murvel")};
}

TrayExtra::~TrayExtra() { delete popup_; }

bool TrayExtra::isShown() const { return icon_ && icon_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayExtra::attachToApplication(QQuickWindow* studio) {
  connect(this, &TrayExtra::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  QGuiApplication::setQuitOnLastWindowClosed(false);
  if (!studio) return;
  connect(studio, &QQuickWindow::visibleChanged, this, [this, studio](bool visible) {
    if (!visible && !studio->isVisible() && !isShown()) QCoreApplication::quit();
  });
}

QIcon TrayExtra::icon() const { return icon_ ? icon_->icon() : QIcon(); }

QString TrayExtra::toolTip() const { return icon_ ? icon_->toolTip() : QString(); }

QRect TrayExtra::iconGeometry() const { return icon_ ? icon_->geometry() : QRect(); }

void TrayExtra::updateIcon() {
  if (!icon_) return;
  // A meeting records for minutes with no window open: the tray shows it as a recording.
  const Look look = trayLook(state_.hud().phase().isRecording(), state_.meetings().isRecordingMeeting());
  if (icon_->toolTip() != look.toolTip) icon_->setToolTip(look.toolTip);
  if (look.recording == recordingIcon_) return;
  recordingIcon_ = look.recording;
  icon_->setIcon(trayIcon(look.recording));
}

void TrayExtra::togglePopup() {
  if (!popup_) return;
  if (popup_->isVisible()) {
    popup_->hide();
    return;
  }
  const QRect iconGeometry = this->iconGeometry();
  const QPoint pointer = QCursor::pos();
  QScreen* screen = QGuiApplication::screenAt(iconGeometry.isValid() ? iconGeometry.center() : pointer);
  if (!screen) screen = QGuiApplication::primaryScreen();
  // Size of the panel once made: show, then place.
  popup_->show();
  const QSize size(popup_->width(), popup_->height());
  popup_->setPosition(popupPosition(iconGeometry, pointer, size, screen ? screen->availableGeometry() : QRect()));
  popup_->raise();
  popup_->requestActivate();
}

QPoint TrayExtra::popupPosition(const QRect& iconGeometry, const QPoint& pointer, const QSize& popupSize,
                                const QRect& screen) {
  // Edges as exclusive ends (QRect::bottom() is one short of them).
  const bool atIcon = iconGeometry.isValid() && !iconGeometry.isEmpty();
  const int anchorTop = atIcon ? iconGeometry.y() - 4 : pointer.y() - 8;
  const int anchorBottom = atIcon ? iconGeometry.y() + iconGeometry.height() + 4 : pointer.y() + 8;
  const int centreX = atIcon ? iconGeometry.x() + iconGeometry.width() / 2 : pointer.x();
  QPoint p(centreX - popupSize.width() / 2, anchorBottom);
  const int screenEnd = screen.y() + screen.height();
  // A tray at the bottom of the screen: above the icon.
  if (screen.isValid() && p.y() + popupSize.height() > screenEnd) p.setY(anchorTop - popupSize.height());
  if (!screen.isValid()) return p;
  p.setX(std::clamp(p.x(), screen.x(), std::max(screen.x(), screen.x() + screen.width() - popupSize.width())));
  p.setY(std::clamp(p.y(), screen.y(), std::max(screen.y(), screenEnd - popupSize.height())));
  return p;
}

}  // namespace murvel
