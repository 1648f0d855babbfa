#include "app/ui/floating_hud_controller.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QToolTip>

#include <cstdio>

#include "app/ui/hud_model.h"
#include "platform/x11/overlay_window.h"

namespace murvel {

FloatingHUDController::FloatingHUDController(QQmlEngine* engine, HudModel* model, QObject* parent)
    : QObject(parent), model_(model) {
  QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/murvel/qml/FloatingHUDWindow.qml")));
  QObject* root = component.createWithInitialProperties(
      {{QStringLiteral("hud"), QVariant::fromValue(model)}, {QStringLiteral("controller"), QVariant::fromValue(this)}});
  window_ = qobject_cast<QQuickWindow*>(root);
  if (!window_) {
    std::fprintf(stderr, "murvel: the HUD window could not be built: %s\n",
                 qPrintable(component.errorString()));
    delete root;
    return;
  }
  // Set here as well as in QML: these flags are what keep the focus where it is.
  window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
  window_->setColor(Qt::transparent);
  window_->resize(kHudPanelWidth, kHudPanelHeight);
}

void FloatingHUDController::prepareNativeWindow() {
  if (!window_ || window_->handle()) return;
  window_->create();
  // On X11, also every workspace and out of the task bar and window cycling.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    x11::markAsOverlayWindow(x11->display(), window_->winId());
}

FloatingHUDController::~FloatingHUDController() { delete window_.data(); }

QScreen* FloatingHUDController::targetScreen() {
  if (QScreen* s = QGuiApplication::screenAt(QCursor::pos())) return s;
  if (QScreen* s = QGuiApplication::primaryScreen()) return s;
  const auto screens = QGuiApplication::screens();
  return screens.isEmpty() ? nullptr : screens.first();
}

void FloatingHUDController::positionPanel(HudPlacement placement) {
  if (!window_) return;
  QScreen* screen = targetScreen();
  if (!screen) return;
  if (window_->screen() != screen) window_->setScreen(screen);
  window_->setGeometry(hudPanelFrame(screen->availableGeometry(), placement));
  window_->update();
}

void FloatingHUDController::show(HudPlacement placement) {
  if (!window_) return;
  prepareNativeWindow();
  positionPanel(placement);
  window_->setOpacity(1.0);
  // show(), never requestActivate(): the window does not accept focus and must not ask.
  window_->show();
  window_->raise();
}

void FloatingHUDController::hide() {
  hideToolTip();
  if (window_) window_->hide();
}

void FloatingHUDController::showToolTip(const QString& text, QPoint globalPosition) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QToolTip::showText(globalPosition, text);
}

void FloatingHUDController::hideToolTip() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QToolTip::hideText();
}

}  // namespace murvel
