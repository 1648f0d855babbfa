// The settings and the user's edits of the workspace: the dictionary, snippets, modes,
// the text of history records, the audio retention, the onboarding's completion, the
// login item and the opt-ins of the desktop back ends.
//
// Main thread only. Every edit is saved at once and tells the workspace's readers;
// removals from the synced lists leave a tombstone for the sync. What other features do
// with an edit (a quiet sync pass, the learned-word offer, the wizard closing) they learn
// from this object's signals, which the root connects.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/feature_context.h"
#include "base/uuid.h"
#include "core/workspace/workspace_data.h"
#include "platform/desktop/backend_choice.h"

namespace murvel {

class SettingsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application state makes it")
  Q_PROPERTY(bool launchAtLoginEnabled READ launchAtLoginEnabled WRITE setLaunchAtLoginEnabled NOTIFY launchAtLoginEnabledChanged)

public:
  explicit SettingsState(FeatureContext context, QObject* parent = nullptr);

  // What the edits work on, as the pages read it; workspaceChanged() follows each edit
  // (of any feature).
  const MurvelWorkspaceData& workspace() const { return context_.workspace->data(); }
  const MurvelSettings& settings() const { return workspace().settings; }

  // ---- Settings
  // A stored value without further consequence (a switch, a chosen language or device).
  void updateSettings(const std::function<void(MurvelSettings&)>& change);
  // Installs the hotkey's monitor again, also for the hotkey already chosen.
  void updateHotkey(HotkeyChoice choice);
  // Warms the chosen engine up.
  void selectEngine(LocalLLMEngineID engine);
  // The language dictations are written in; the one already chosen changes nothing.
  void selectOutputLanguage(const OutputLanguagePreference& language);
  // A pinned mode, or none for routing by application.
  void selectManualMode(const std::optional<std::string>& modeID);
  // Purges what the policy no longer keeps, also for the policy already chosen.
  void updateAudioRetention(AudioRetentionPolicy policy);
  Q_INVOKABLE void completeOnboarding();
  bool launchAtLoginEnabled() const;
  void setLaunchAtLoginEnabled(bool enabled);

  // ---- Desktop set-up: the opt-ins in the user's defaults
  // Whether the user lets Murvel read the hotkey from the keyboard devices (evdev).
  bool evdevHotkeyOptedIn() const;
  void setEvdevHotkeyOptedIn(bool on);
  // The back ends of a Wayland session as they stand now; nothing on X11.
  std::optional<desktop::BackendChoice> waylandBackends() const;

  // ---- Workspace edits
  void deleteRecord(const Uuid& id);
  void updateHistoryRecordText(const Uuid& id, const std::string& editedText);
  void addDictionaryEntry(const std::string& spoken, const std::string& written);
  void deleteDictionaryEntry(const Uuid& id);
  void addSnippet(const std::string& trigger, const std::string& expansion);
  void deleteSnippet(const Uuid& id);
  void setSnippetEnabled(const Uuid& id, bool enabled);
  void addCustomMode(const std::string& name, const std::string& instruction, std::vector<std::string> bundleIDs);
  void deleteMode(const std::string& id);
  void setModeInstruction(const std::string& id, const std::string& instruction);

signals:
  void workspaceChanged();
  void launchAtLoginEnabledChanged();
  // An opt-in of the desktop back ends changed, and with it maybe a back end.
  void desktopSetupChanged();
  // A synced list (modes, dictionary, snippets) was edited.
  void syncedListsEdited();
  // A history text was corrected so that a word looks learned: (spoken, written).
  void learnedWordCandidate(const std::string& spoken, const std::string& written);
  void onboardingCompleted();

private:
  MurvelWorkspaceData& data() { return context_.workspace->mutableData(); }
  void saveAndTell();
  QCoro::Task<> runEngineWarmUp(LocalLLMEngineID engine);

  FeatureContext context_;
};

}  // namespace murvel
