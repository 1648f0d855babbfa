// The frontmost window on KDE Plasma: a KWin script, loaded through KWin's scripting
// interface, reports each activation (the window's resource class, desktop file name,
// caption and process id) back to this process over the session bus. Reports are taken
// only from KWin's own bus connection; anyone else's are dropped. The script calls this
// process's unique bus name, so that a second process can never receive them. Main
// thread only; needs the Qt application object.
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "platform/desktop/capabilities.h"

class QDBusServiceWatcher;
class QTemporaryFile;

namespace murvel {

class KWinScriptFrontmost : public QObject, protected QDBusContext, public desktop::FrontmostWindowInfo {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "app.murvel.Murvel.ActiveWindow")

public:
  static constexpr const char* kObjectPath = "/app/murvel/Murvel/ActiveWindow";
  static constexpr const char* kPluginName = "murvel-active-window";

  // Registers the receiving object, then loads and runs the script; nullptr when KWin's
  // scripting does not answer or refuses the script.
  static std::unique_ptr<KWinScriptFrontmost> load();
  ~KWinScriptFrontmost() override;

  std::optional<desktop::FrontmostWindow> frontmostWindow() override { return window_; }

  // The script's text for the receiver `busName` (a unique name, ":1.42").
  static QString scriptText(const QString& busName);

public slots:
  Q_SCRIPTABLE void WindowActivated(const QString& resourceClass, const QString& desktopFileName,
                                    const QString& caption, const QString& pid);
  Q_SCRIPTABLE void NoWindow();

private:
  KWinScriptFrontmost() = default;
  bool fromKWin() const;

  std::unique_ptr<QTemporaryFile> script_;  // kept while KWin may read it
  // KWin's unique name, learnt once and followed through the bus's owner changes, so that
  // a report costs no call of its own.
  QString kwinOwner_;
  std::unique_ptr<QDBusServiceWatcher> ownerWatcher_;
  std::optional<desktop::FrontmostWindow> window_;
  bool registered_ = false;
  bool scriptLoaded_ = false;
};

}  // namespace murvel
