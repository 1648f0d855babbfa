#include "app/ui/floating_hud_controller.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSurfaceFormat>
#include <QToolTip>

#include <cstdio>

#include "app/ui/hud_model.h"
#include "platform/x11/overlay_window.h"

namespace murvel {

namespace {

// A surface's pictures: often enough for the level bars, seldom enough that drawing
// off screen leaves the main thread free.
constexpr int kFrameIntervalMs = 50;
// After a change, draw this long: the view's transitions take 160 ms.
constexpr int kFramesAfterChange = 8;

}  // namespace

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
  // With an alpha channel also when drawn off screen, so the corners beside the pill stay clear.
  QSurfaceFormat format = window_->format();
  format.setAlphaBufferSize(8);
  window_->setFormat(format);
  window_->resize(kHudPanelWidth, kHudPanelHeight);
  // A window that is never shown gets no resize event: the view takes the size from here.
  window_->contentItem()->setSize(QSizeF(kHudPanelWidth, kHudPanelHeight));

  frameTimer_.setInterval(kFrameIntervalMs);
  connect(&frameTimer_, &QTimer::timeout, this, [this] {
    renderFrame();
    if (--framesLeft_ <= 0) frameTimer_.stop();
  });
  // Every change the model announces may change the picture.
  model_->connectChanges(this, "scheduleFrames()");
}

void FloatingHUDController::setSurface(desktop::HudSurface* surface) {
  if (surface == surface_) return;
  if (surface_) {
    if (onSurface_) surface_->hide();
    surface_->setPointerSink(nullptr);
  }
  onSurface_ = false;
  frameTimer_.stop();
  lastFrame_ = QImage();
  surface_ = surface;
  if (surface_) surface_->setPointerSink(this);
}

void FloatingHUDController::scheduleFrames() {
  if (!onSurface_) return;
  framesLeft_ = kFramesAfterChange;
  if (!frameTimer_.isActive()) frameTimer_.start();
}

void FloatingHUDController::renderFrame() {
  if (!onSurface_ || !window_ || !surface_) return;
  // The window is never shown here: Qt Quick draws it off screen.
  QImage image = window_->grabWindow();
  if (image.isNull()) return;
  if (image.size() != QSize(kHudPanelWidth, kHudPanelHeight)) {
    image = image.scaled(kHudPanelWidth, kHudPanelHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  if (image == lastFrame_) return;
  QRectF pill;
  bool pillShown = false;
  if (auto* item = window_->findChild<QQuickItem*>(QStringLiteral("hudPill"))) {
    pillShown = item->isVisible() && item->opacity() > 0;
    pill = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  }
  if (surface_->present({image.constBits(), image.width(), image.height(), static_cast<int>(image.bytesPerLine())},
                        hudInputRegion(pill, pillShown))) {
    lastFrame_ = image;
  }
}

void FloatingHUDController::hudPointer(const desktop::HudPointerEvent& e) {
  if (!window_) return;
  const QPointF at(e.x, e.y);
  Qt::MouseButton button = e.button == 1   ? Qt::LeftButton
                           : e.button == 2 ? Qt::RightButton
                           : e.button == 3 ? Qt::MiddleButton
                                           : Qt::NoButton;
  using Kind = desktop::HudPointerEvent::Kind;
  switch (e.kind) {
    case Kind::enter: {
      QEnterEvent enter(at, at, at);
      QCoreApplication::sendEvent(window_, &enter);
      break;
    }
    case Kind::leave: {
      QEvent leave(QEvent::Leave);
      QCoreApplication::sendEvent(window_, &leave);
      pressedButtons_ = Qt::NoButton;
      break;
    }
    case Kind::motion: {
      QMouseEvent move(QEvent::MouseMove, at, at, at, Qt::NoButton, pressedButtons_, Qt::NoModifier);
      QCoreApplication::sendEvent(window_, &move);
      break;
    }
    case Kind::press:
    case Kind::release: {
      if (button == Qt::NoButton) break;
      const bool press = e.kind == Kind::press;
      pressedButtons_ = press ? (pressedButtons_ | button) : (pressedButtons_ & ~button);
      QMouseEvent click(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, at, at, at, button,
                        pressedButtons_, Qt::NoModifier);
      QCoreApplication::sendEvent(window_, &click);
      break;
    }
  }
  scheduleFrames();
}

void FloatingHUDController::prepareNativeWindow() {
  if (!window_ || window_->handle()) return;
  window_->create();
  // On X11, also every workspace and out of the task bar and window cycling.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    x11::markAsOverlayWindow(x11->display(), window_->winId());
}

FloatingHUDController::~FloatingHUDController() {
  setSurface(nullptr);
  delete window_.data();
}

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
  if (surface_) {
    onSurface_ = surface_->show(hudSurfaceAnchor(placement));
    if (onSurface_) {
      lastFrame_ = QImage();
      renderFrame();
      scheduleFrames();
    }
    return;
  }
  prepareNativeWindow();
  positionPanel(placement);
  window_->setOpacity(1.0);
  // show(), never requestActivate(): the window does not accept focus and must not ask.
  window_->show();
  window_->raise();
}

void FloatingHUDController::hide() {
  hideToolTip();
  if (surface_ && onSurface_) {
    onSurface_ = false;
    frameTimer_.stop();
    surface_->hide();
  }
  if (window_) window_->hide();
}

void FloatingHUDController::showToolTip(const QString& text, QPoint globalPosition) {
  // A tool tip is a window of the toolkit's: beside a surface it would be an ordinary
  // window, which the desktop focuses.
  if (surface_) return;
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QToolTip::showText(globalPosition, text);
}

void FloatingHUDController::hideToolTip() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QToolTip::hideText();
}

}  // namespace murvel
