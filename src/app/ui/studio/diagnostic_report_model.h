// The problem report sheet: its variant (ordinary or after an unexpected exit), the
// summary lines of the diagnostic log, copy and mail. Made anew each time the sheet
// opens, so "Kopiert" lasts one presentation.
#pragma once

#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "app/state/desktop_actions.h"
#include "app/state/readiness_state.h"
#include "app/state/settings_state.h"
#include "app/state/sync_state.h"
#include "app/ui/feature_types.h"
#include "app/ui/page_view_model.h"

namespace murvel {

class DiagnosticReportModel : public PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  // The report and the sheet's flag.
  Q_PROPERTY(murvel::SyncState* sync READ syncState WRITE setSyncState NOTIFY featuresChanged REQUIRED)
  // What the summary lines follow: the services' readiness and the workspace.
  Q_PROPERTY(murvel::ReadinessState* readiness READ readiness WRITE setReadiness NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(
      murvel::SettingsState* settingsState READ settingsState WRITE setSettingsState NOTIFY featuresChanged REQUIRED)
  // The clipboard.
  Q_PROPERTY(murvel::DesktopActions* desktop READ desktop WRITE setDesktop NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(bool crashFollowUp READ crashFollowUp NOTIFY featuresChanged)
  Q_PROPERTY(QString caption READ caption NOTIFY featuresChanged)
  Q_PROPERTY(bool captionIsRed READ captionIsRed NOTIFY featuresChanged)
  Q_PROPERTY(QString title READ title NOTIFY featuresChanged)
  Q_PROPERTY(QStringList summaryLines READ summaryLines NOTIFY summaryLinesChanged)
  Q_PROPERTY(QString mailButtonText READ mailButtonText CONSTANT)
  Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
  Q_PROPERTY(QString copyButtonText READ copyButtonText NOTIFY copiedChanged)

public:
  using PageViewModel::PageViewModel;

  SyncState* syncState() const { return sync_; }
  void setSyncState(SyncState* sync) { setFeature(sync_, sync); }
  ReadinessState* readiness() const { return readiness_; }
  void setReadiness(ReadinessState* readiness) { setFeature(readiness_, readiness); }
  SettingsState* settingsState() const { return settings_; }
  void setSettingsState(SettingsState* settings) { setFeature(settings_, settings); }
  DesktopActions* desktop() const { return desktop_; }
  void setDesktop(DesktopActions* desktop) { setFeature(desktop_, desktop); }

  bool crashFollowUp() const { return crashFollowUp_; }
  QString caption() const;
  bool captionIsRed() const;
  QString title() const;
  QString mailSubject() const;
  QStringList summaryLines() const { return summaryLines_; }
  QString mailButtonText() const;
  bool copied() const { return copied_; }
  QString copyButtonText() const;

  // Puts a freshly built full report on the clipboard.
  Q_INVOKABLE void copyReport();
  // Hands the report to the mail application, then closes the sheet whatever came of it.
  Q_INVOKABLE void sendMail();
  Q_INVOKABLE void close();

signals:
  void summaryLinesChanged();
  void copiedChanged();

protected:
  bool hasFeatures() const override { return sync_ && readiness_ && settings_ && desktop_; }
  void featuresAttached() override;

private:
  void updateSummary();

  QPointer<SyncState> sync_;
  QPointer<ReadinessState> readiness_;
  QPointer<SettingsState> settings_;
  QPointer<DesktopActions> desktop_;
  bool crashFollowUp_ = false;
  QStringList summaryLines_;
  bool copied_ = false;
};

}  // namespace murvel
