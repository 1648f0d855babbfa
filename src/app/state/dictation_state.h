// The dictation as a feature: for now the work on a dictation after the fact (its audio
// recognised again, its text rewritten by an instruction, which record that work is on)
// and the offer to learn a word the user corrected.
//
// Main thread only. The long work is awaited as coroutines that resume on the main thread
// and check through a QPointer that the feature still exists.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/feature_context.h"
#include "base/uuid.h"

namespace murvel {

class DictationState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application state makes its dictation")
  Q_PROPERTY(QString restylingRecordID READ restylingRecordIDText NOTIFY restylingRecordIDChanged)
  Q_PROPERTY(QString pendingLearnedSpoken READ pendingLearnedSpoken NOTIFY pendingLearnedWordChanged)
  Q_PROPERTY(QString pendingLearnedWritten READ pendingLearnedWritten NOTIFY pendingLearnedWordChanged)
  Q_PROPERTY(bool hasPendingLearnedWord READ hasPendingLearnedWord NOTIFY pendingLearnedWordChanged)

public:
  using LearnedWord = std::pair<std::string, std::string>;  // (spoken, written)

  explicit DictationState(FeatureContext context, QObject* parent = nullptr);

  // Recognises the record's archived audio again with the current settings and its mode.
  void reprocessDictation(const Uuid& id);
  // Rewrites the record's text by `instruction`; `label` names the result in the history.
  void restyleHistoryRecord(const Uuid& id, const std::string& instruction, const std::string& label);
  // The record a re-process or restyle is working on.
  const std::optional<Uuid>& restylingRecordID() const { return restylingRecordID_; }
  QString restylingRecordIDText() const;

  // ---- The learned-word offer
  void offerLearnedWord(std::string spoken, std::string written);
  Q_INVOKABLE void dismissLearnedWord();
  // Drops the offer without closing it: the history card takes the pair itself.
  void clearPendingLearnedWord() { setPendingLearnedWord(std::nullopt); }
  Q_INVOKABLE void acceptHUDLearnedWord();
  const std::optional<LearnedWord>& pendingLearnedWord() const { return pendingLearnedWord_; }
  QString pendingLearnedSpoken() const;
  QString pendingLearnedWritten() const;
  bool hasPendingLearnedWord() const { return pendingLearnedWord_.has_value(); }

signals:
  void restylingRecordIDChanged();
  void pendingLearnedWordChanged();
  // The offer taken from the HUD: the pair goes into the dictionary.
  void learnedWordAccepted(const std::string& spoken, const std::string& written);
  // The offer was answered (taken or dismissed): a HUD that still shows it goes.
  void learnedWordOfferClosed();

private:
  void setRestylingRecordID(std::optional<Uuid> id);
  void setPendingLearnedWord(std::optional<LearnedWord> word);
  void recordEdited();
  QCoro::Task<> runReprocess(Uuid id, std::vector<float> samples, std::string modeID,
                             std::optional<std::string> appName);
  QCoro::Task<> runRestyle(Uuid id, std::string instruction, std::string label, std::string source,
                           std::optional<std::string> appName);

  FeatureContext context_;
  std::optional<Uuid> restylingRecordID_;
  std::optional<LearnedWord> pendingLearnedWord_;
};

}  // namespace murvel
