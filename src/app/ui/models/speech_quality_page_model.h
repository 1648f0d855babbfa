// The speech-quality page: the speech model's row, the seven text engines with their
// actions and the quality check. It observes the speech and language-model services
// (without them, the readiness's view of the speech model); the long operations it starts
// belong to those services, so leaving the page cancels none of them and a new page shows
// their progress again.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "app/state/readiness_state.h"
#include "app/state/settings_state.h"
#include "app/ui/feature_types.h"
#include "app/ui/page_view_model.h"

namespace murvel {

class SpeechQualityPageModel : public PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(
      murvel::SettingsState* settingsState READ settingsState WRITE setSettingsState NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::ReadinessState* readiness READ readiness WRITE setReadiness NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::SpeechModelService* speechModel READ speechModel WRITE setSpeechModel NOTIFY featuresChanged)
  Q_PROPERTY(
      murvel::LanguageModelService* languageModel READ languageModel WRITE setLanguageModel NOTIFY featuresChanged)
  Q_PROPERTY(Control speechControl READ speechControl NOTIFY speechChanged)
  Q_PROPERTY(double speechProgress READ speechProgress NOTIFY speechChanged)
  Q_PROPERTY(QString speechProgressText READ speechProgressText NOTIFY speechChanged)
  Q_PROPERTY(QString speechMessage READ speechMessage NOTIFY speechChanged)
  // Rows: { id, name, sizeLabel, subtitle, selected, control, buttonTitle, primary, eject,
  // trash, progress, progressText, message }.
  Q_PROPERTY(QVariantList primaryRows READ primaryRows NOTIFY enginesChanged)
  Q_PROPERTY(QVariantList furtherRows READ furtherRows NOTIFY enginesChanged)
  Q_PROPERTY(bool furtherVisible READ furtherVisible NOTIFY enginesChanged)
  Q_PROPERTY(bool showMoreOptions READ showMoreOptions WRITE setShowMoreOptions NOTIFY enginesChanged)
  Q_PROPERTY(QString moreOptionsTitle READ moreOptionsTitle NOTIFY enginesChanged)
  Q_PROPERTY(QString moreOptionsSymbol READ moreOptionsSymbol NOTIFY enginesChanged)
  Q_PROPERTY(bool isBenchmarking READ isBenchmarking NOTIFY benchmarkChanged)
  Q_PROPERTY(QString benchmarkButtonTitle READ benchmarkButtonTitle NOTIFY benchmarkChanged)
  // Results: { id, label, time, input, output } in the order they arrived.
  Q_PROPERTY(QVariantList benchmarkResults READ benchmarkResults NOTIFY benchmarkChanged)

public:
  // What the right-hand side of a row shows.
  enum Control { Progress, Ready, Busy, LoadButton, Failed, Load, Activate };
  Q_ENUM(Control)

  using PageViewModel::PageViewModel;

  SettingsState* settingsState() const { return settings_; }
  void setSettingsState(SettingsState* settings) { setFeature(settings_, settings); }
  ReadinessState* readiness() const { return readiness_; }
  void setReadiness(ReadinessState* readiness) { setFeature(readiness_, readiness); }
  SpeechModelService* speechModel() const { return speech_; }
  void setSpeechModel(SpeechModelService* speech);
  LanguageModelService* languageModel() const { return llm_; }
  void setLanguageModel(LanguageModelService* llm);

  Control speechControl() const;
  double speechProgress() const;
  QString speechProgressText() const;
  // The failure's whole text while the control is Failed, else empty.
  QString speechMessage() const;
  QVariantList primaryRows() const;
  QVariantList furtherRows() const;
  bool furtherVisible() const;
  bool showMoreOptions() const { return showMoreOptions_; }
  void setShowMoreOptions(bool open);
  QString moreOptionsTitle() const;
  QString moreOptionsSymbol() const;
  bool isBenchmarking() const;
  QString benchmarkButtonTitle() const;
  QVariantList benchmarkResults() const;

  // "Laden (~670 MB)": downloads and loads the speech model; joins one already running.
  Q_INVOKABLE void downloadSpeechModel();
  Q_INVOKABLE void cancelSpeechDownload();
  Q_INVOKABLE void cancelEngineDownload(const QString& id);
  // A click on an engine's name: the active engine, saved, warmed up when on disk.
  Q_INVOKABLE void selectEngine(const QString& id);
  // "Laden" and "Aktivieren": select first, then download or load.
  Q_INVOKABLE void loadEngine(const QString& id);
  Q_INVOKABLE void ejectEngine();
  Q_INVOKABLE void deleteEngine(const QString& id);
  Q_INVOKABLE void startBenchmark();

signals:
  void speechChanged();
  void enginesChanged();
  void benchmarkChanged();

protected:
  bool hasFeatures() const override { return settings_ && readiness_; }
  void featuresAttached() override;

private:
  QVariantList rows(const std::vector<LocalLLMEngineID>& engines) const;

  QPointer<SettingsState> settings_;
  QPointer<ReadinessState> readiness_;
  QPointer<SpeechModelService> speech_;
  QPointer<LanguageModelService> llm_;
  bool showMoreOptions_ = false;
};

}  // namespace murvel
