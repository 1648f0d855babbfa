// The HUD in a helper process of its own, for GNOME on Wayland: there the only window
// that floats without taking the focus is an X11 one on XWayland, and a process has one
// windowing platform. The application starts the helper ("--hud-helper=<fd>") on Qt's
// xcb platform with one end of an unnamed socket pair, so only the two of them talk;
// it sends the HUD model's state and where to show it, and gets the clicks back.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "app/ui/hud_helper_messages.h"

class QProcess;
class QSocketNotifier;

namespace murvel {

class HudModel;

class HudHelperLink : public QObject {
  Q_OBJECT

public:
  // `program` is the murvel binary; the application's own by default.
  explicit HudHelperLink(HudModel* model, QString program = {}, QObject* parent = nullptr);
  ~HudHelperLink() override;

  // Starts the helper on first use (and again after it ended); false when it cannot run.
  bool show(HudPlacement placement);
  void hide();
  bool running() const { return socket_ >= 0; }
  qint64 helperPid() const;

signals:
  // The helper's window is on screen.
  void shown();

private slots:
  // What the model holds now, to the helper.
  void sendState();

private:
  bool start();
  void stop();
  void send(const HudHelperCommand& command);
  void flush();
  void read();

  HudModel* model_;
  QString program_;
  std::unique_ptr<QProcess> process_;
  int socket_ = -1;
  std::unique_ptr<QSocketNotifier> readable_;
  std::unique_ptr<QSocketNotifier> writable_;
  QByteArray in_, out_;
};

// The helper's main: shows the HUD as told on `fd` until that closes.
int runHudHelper(int fd, int argc, char** argv);

// The descriptor of "--hud-helper=<fd>" among the arguments, if given.
std::optional<int> hudHelperSwitch(int argc, char** argv);

}  // namespace murvel
