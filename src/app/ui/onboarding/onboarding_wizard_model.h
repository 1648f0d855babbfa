// The first-run wizard: its step, the practice field's text, and what the permission,
// model and try-it steps show of the state and its services. The operations it starts
// (a permission request, a model download) belong to the services, so leaving a step or
// ending the wizard cancels none of them.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>

#include "app/ui/legacy_view_model.h"

namespace murvel {

class SpeechModelService;
class LanguageModelService;

class OnboardingWizardModel : public LegacyViewModel {
  Q_OBJECT
  QML_ELEMENT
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

  using LegacyViewModel::LegacyViewModel;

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
  void stateAttached(MurvelAppState& state) override;

private:
  QCoro::Task<> askForMicrophone();
  void onPhaseChanged();

  QPointer<SpeechModelService> speech_;
  QPointer<LanguageModelService> llm_;
  int step_ = 0;
  QString practiceText_;
};

}  // namespace murvel
