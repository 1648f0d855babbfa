// The first-run wizard: its step, the practice field's text, and what the permission,
// model and try-it steps show of the features and services it is handed. The operations it starts
// (a permission request, a model download) belong to the services, so leaving a step or
// ending the wizard cancels none of them.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>

#include "app/state/desktop_actions.h"
#include "app/state/dictation_state.h"
#include "app/state/hud_state.h"
#include "app/state/readiness_state.h"
#include "app/state/settings_state.h"
#include "app/ui/feature_types.h"
#include "app/ui/page_view_model.h"

namespace murvel {

class OnboardingWizardModel : public PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  // The hotkey, the active engine and the wizard's end; the permissions; the phase and
  // the try-it dictation; the permission prompts; the services that load the models
  // (without them, the readiness's view of the speech model).
  Q_PROPERTY(
      murvel::SettingsState* settingsState READ settingsState WRITE setSettingsState NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::ReadinessState* readiness READ readiness WRITE setReadiness NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::HudState* hud READ hud WRITE setHud NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::DictationState* dictation READ dictation WRITE setDictation NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::DesktopActions* desktop READ desktop WRITE setDesktop NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::SpeechModelService* speechModel READ speechModel WRITE setSpeechModel NOTIFY featuresChanged)
  Q_PROPERTY(
      murvel::LanguageModelService* languageModel READ languageModel WRITE setLanguageModel NOTIFY featuresChanged)
  // 0 welcome, 1 permissions, 2 models, 3 try it. The screenshot mode starts elsewhere.
  Q_PROPERTY(int step READ step WRITE setStep NOTIFY stepChanged)
  Q_PROPERTY(QString stepCaption READ stepCaption NOTIFY stepChanged)
  Q_PROPERTY(QString practiceText READ practiceText WRITE setPracticeText NOTIFY practiceTextChanged)

  Q_PROPERTY(bool microphoneAuthorized READ microphoneAuthorized NOTIFY permissionsChanged)
  Q_PROPERTY(bool accessibilityAuthorized READ accessibilityAuthorized NOTIFY permissionsChanged)
  Q_PROPERTY(QString microphoneDetail READ microphoneDetail NOTIFY permissionsChanged)

  Q_PROPERTY(RowStatus speechStatus READ speechStatus NOTIFY modelsChanged)
  Q_PROPERTY(QString speechProgressText READ speechProgressText NOTIFY modelsChanged)
  Q_PROPERTY(QString speechMessage READ speechMessage NOTIFY modelsChanged)
  Q_PROPERTY(RowStatus engineStatus READ engineStatus NOTIFY modelsChanged)
  Q_PROPERTY(QString engineProgressText READ engineProgressText NOTIFY modelsChanged)
  Q_PROPERTY(QString engineMessage READ engineMessage NOTIFY modelsChanged)

  Q_PROPERTY(bool isRecording READ isRecording NOTIFY phaseChanged)
  Q_PROPERTY(QString tryItCaption READ tryItCaption NOTIFY tryItCaptionChanged)
  Q_PROPERTY(QString tryItButtonTitle READ tryItButtonTitle NOTIFY phaseChanged)
  Q_PROPERTY(QString tryItInstruction READ tryItInstruction NOTIFY hotkeyChanged)

public:
  enum RowStatus { Ready, Progress, Spinner, LoadButton, Failed };
  Q_ENUM(RowStatus)

  using PageViewModel::PageViewModel;

  SettingsState* settingsState() const { return settings_; }
  void setSettingsState(SettingsState* settings) { setFeature(settings_, settings); }
  ReadinessState* readiness() const { return readiness_; }
  void setReadiness(ReadinessState* readiness) { setFeature(readiness_, readiness); }
  HudState* hud() const { return hud_; }
  void setHud(HudState* hud) { setFeature(hud_, hud); }
  DictationState* dictation() const { return dictation_; }
  void setDictation(DictationState* dictation) { setFeature(dictation_, dictation); }
  DesktopActions* desktop() const { return desktop_; }
  void setDesktop(DesktopActions* desktop) { setFeature(desktop_, desktop); }
  SpeechModelService* speechModel() const { return speech_; }
  void setSpeechModel(SpeechModelService* speech);
  LanguageModelService* languageModel() const { return llm_; }
  void setLanguageModel(LanguageModelService* llm);

  int step() const { return step_; }
  void setStep(int step);
  QString stepCaption() const;
  QString practiceText() const { return practiceText_; }
  void setPracticeText(const QString& text);

  bool microphoneAuthorized() const;
  bool accessibilityAuthorized() const;
  QString microphoneDetail() const;

  RowStatus speechStatus() const;
  QString speechProgressText() const;
  QString speechMessage() const;  // the failure's whole text while Failed
  RowStatus engineStatus() const;
  QString engineProgressText() const;
  QString engineMessage() const;
  // No speech model that a dictation could use: none on disk, or a damaged one.
  bool speechModelMissing() const;

  bool isRecording() const;
  QString tryItCaption() const;
  QString tryItButtonTitle() const;
  QString tryItInstruction() const;

  // "Los geht’s" and "Weiter"; "Zurück".
  Q_INVOKABLE void next();
  Q_INVOKABLE void back();
  // "Murvel öffnen" and "Später".
  Q_INVOKABLE void finish();
  // "Erlauben": asks, and opens the sound settings when the microphone is still not there.
  Q_INVOKABLE void requestMicrophone();
  // "Freigeben": the accessibility switch, asked for, and its settings.
  Q_INVOKABLE void grantAccessibility();
  // The two "Laden": the speech model; the engine that is active now.
  Q_INVOKABLE void loadSpeechModel();
  Q_INVOKABLE void loadEngine();
  // "Abbrechen" beside a running download.
  Q_INVOKABLE void cancelSpeechDownload();
  Q_INVOKABLE void cancelEngineDownload();
  // "Per Klick testen" / "Stoppen". The view focuses the practice field before it asks.
  Q_INVOKABLE void toggleTryIt();

signals:
  void stepChanged();
  void practiceTextChanged();
  void permissionsChanged();
  void modelsChanged();
  void phaseChanged();
  void hotkeyChanged();
  void tryItCaptionChanged();

protected:
  bool hasFeatures() const override { return settings_ && readiness_ && hud_ && dictation_ && desktop_; }
  void featuresAttached() override;

private:
  QCoro::Task<> askForMicrophone();
  void onPhaseChanged();

  QPointer<SettingsState> settings_;
  QPointer<ReadinessState> readiness_;
  QPointer<HudState> hud_;
  QPointer<DictationState> dictation_;
  QPointer<DesktopActions> desktop_;
  QPointer<SpeechModelService> speech_;
  QPointer<LanguageModelService> llm_;
  int step_ = 0;
  QString practiceText_;
};

}  // namespace murvel
