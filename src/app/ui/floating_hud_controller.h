// Owns the one HUD window: a frameless, translucent, always-on-top tool window that never
// takes the keyboard focus, so the application the user is writing in keeps it. Only
// the application state shows and hides it; the view inside draws from the HudModel.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

#include "app/ui/hud_texts.h"

class QQmlEngine;
class QScreen;

namespace murvel {

class HudModel;

class FloatingHUDController : public QObject {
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

  QQuickWindow* window() const { return window_; }
  HudModel* model() const { return model_; }

  // Hover help for the pill: a tool tip window of its own, since the HUD window is only
  // as large as the pill.
  Q_INVOKABLE void showToolTip(const QString& text, QPoint globalPosition);
  Q_INVOKABLE void hideToolTip();

private:
  static QScreen* targetScreen();
  void prepareNativeWindow();

  HudModel* model_;
  QPointer<QQuickWindow> window_;
};

}  // namespace murvel
