// What the pages ask of the desktop themselves: the clipboard, the permission prompts and
// the settings panels behind them, the hotkey's lines for the compositor's configuration,
// the speech model's loading and the HUD's demonstration preview (which the root decides).
//
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>

#include <string>
#include <vector>

#include "app/state/feature_context.h"
#include "core/workspace/workspace_data.h"

namespace murvel {

class DesktopActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application state makes it")

public:
  explicit DesktopActions(FeatureContext context, QObject* parent = nullptr);

  void copyText(const std::string& text);

  // ---- Permissions
  void refreshPermissions();
  void openMicrophoneSettings();
  // The sound server may hang: asked off the main thread. True when it was granted.
  QCoro::Task<bool> requestMicrophone();
  // The accessibility prompt and its settings panel.
  void openAccessibility();

  // The clock the pages' timed feedback runs on (the state's, which tests drive).
  StateScheduler& scheduler() const { return *context_.scheduler; }

  // ---- The hotkey and the speech model
  std::vector<std::string> compositorBindingLines(HotkeyChoice choice) const;
  bool speechModelMissing() const;
  QCoro::Task<> warmUpSpeech();

  // The HUD's demonstration: shown or taken away again (the root decides).
  void toggleHudPreview() { emit hudPreviewToggleRequested(); }

signals:
  void hudPreviewToggleRequested();

private:
  FeatureContext context_;
};

}  // namespace murvel
