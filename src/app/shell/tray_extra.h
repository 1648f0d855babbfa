// The tray extra: an icon in the desktop's tray (StatusNotifierItem, or XEmbed) whose
// click toggles the tray panel in a frameless popup at the icon, or near the pointer
// where the tray does not say where its icon is. Without a tray host the application
// runs on and says so once in the technical log.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

class QQmlEngine;
class QQuickWindow;
class QSystemTrayIcon;
class QDBusServiceWatcher;

namespace murvel {

class MurvelAppState;

class TrayExtra : public QObject {
  Q_OBJECT

public:
  TrayExtra(QQmlEngine& engine, MurvelAppState& state, QObject* parent = nullptr);
  ~TrayExtra() override;

  // The icon is in a tray: the application can be reached with the studio window closed.
  bool isShown() const;
  QQuickWindow* popup() const { return popup_; }
  // The symbol in the tray; none without a tray.
  QIcon icon() const;
  // Where the tray shows the icon; empty where it does not say.
  QRect iconGeometry() const;
  void togglePopup();
  // The application's side of the panel: "Beenden" quits, and closing the studio window
  // ends the application only while no tray icon shows.
  void attachToApplication(QQuickWindow* studio);
  // Where the popup goes: under (or above) the icon's rectangle, else at the pointer,
  // kept on the screen.
  static QPoint popupPosition(const QRect& iconGeometry, const QPoint& pointer, const QSize& popupSize,
                              const QRect& screen);

  // The icon's look: the recording symbol while a dictation or a meeting records, and a
  // tool tip that says which.
  struct Look {
    bool recording = false;
    QString toolTip;
    bool operator==(const Look&) const = default;
  };
  static Look trayLook(bool dictating, bool meeting);
  QString toolTip() const;

signals:
  void quitRequested();

private:
  void updateIcon();
  void trayHostAppeared();

  MurvelAppState& state_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QPointer<QQuickWindow> popup_;
  QDBusServiceWatcher* hostWatcher_ = nullptr;
  bool recordingIcon_ = false;
};

}  // namespace murvel
