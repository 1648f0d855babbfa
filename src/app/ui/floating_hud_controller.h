// Owns the one HUD window: a frameless, translucent, always-on-top tool window that never
// takes the keyboard focus, so the application the user is writing in keeps it. Only
// the application state shows and hides it; the view inside draws from the HudModel.
// Where the desktop gives such a window no way to float unfocused (Wayland), the window
// is never shown: its pictures go to a surface of the desktop's own kind instead, and
// the pointer comes back from there.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QTimer>

#include "app/ui/hud_texts.h"
#include "platform/desktop/capabilities.h"

class QQmlEngine;
class QScreen;

namespace murvel {

class HudModel;

class FloatingHUDController : public QObject, private desktop::HudPointerSink {
  Q_OBJECT

public:
  // Builds the window (hidden) from FloatingHUDWindow.qml on `engine`, where the UI types
  // are registered.
  FloatingHUDController(QQmlEngine* engine, HudModel* model, QObject* parent = nullptr);
  ~FloatingHUDController() override;

  // Places the window on the screen with the mouse pointer (else the primary screen);
  // with no screen at all it stays where it was.
  void positionPanel(HudPlacement placement);
  // Places it, then shows it without activating it.
  void show(HudPlacement placement);
  void hide();

  // From now on the HUD shows on `surface` (not owned; it outlives this controller, or
  // is taken away again with nullptr first).
  void setSurface(desktop::HudSurface* surface);

  QQuickWindow* window() const { return window_; }
  HudModel* model() const { return model_; }

  // Hover help for the pill: a tool tip window of its own, since the HUD window is only
  // as large as the pill.
  Q_INVOKABLE void showToolTip(const QString& text, QPoint globalPosition);
  Q_INVOKABLE void hideToolTip();

private slots:
  // Something in the view may have changed: draw the surface's pictures for a while,
  // long enough for the view's transitions to settle.
  void scheduleFrames();

private:
  static QScreen* targetScreen();
  void prepareNativeWindow();
  void renderFrame();
  void hudPointer(const desktop::HudPointerEvent& event) override;

  HudModel* model_;
  QPointer<QQuickWindow> window_;
  desktop::HudSurface* surface_ = nullptr;
  bool onSurface_ = false;  // shown there right now
  QTimer frameTimer_;
  int framesLeft_ = 0;
  QImage lastFrame_;
  Qt::MouseButtons pressedButtons_ = Qt::NoButton;
};

}  // namespace murvel
