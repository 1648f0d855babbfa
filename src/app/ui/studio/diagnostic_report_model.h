// The problem report sheet: its variant (ordinary or after an unexpected exit), the
// summary lines of the diagnostic log, copy and mail. Made anew each time the sheet
// opens, so "Kopiert" lasts one presentation.
#pragma once

#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "app/ui/page_view_model.h"

namespace murvel {

class DiagnosticReportModel : public PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool crashFollowUp READ crashFollowUp NOTIFY appStateChanged)
  Q_PROPERTY(QString caption READ caption NOTIFY appStateChanged)
  Q_PROPERTY(bool captionIsRed READ captionIsRed NOTIFY appStateChanged)
  Q_PROPERTY(QString title READ title NOTIFY appStateChanged)
  Q_PROPERTY(QStringList summaryLines READ summaryLines NOTIFY summaryLinesChanged)
  Q_PROPERTY(QString mailButtonText READ mailButtonText CONSTANT)
  Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
  Q_PROPERTY(QString copyButtonText READ copyButtonText NOTIFY copiedChanged)

public:
  using PageViewModel::PageViewModel;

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
  void stateAttached(MurvelAppState& state) override;

private:
  void updateSummary();

  bool crashFollowUp_ = false;
  QStringList summaryLines_;
  bool copied_ = false;
};

}  // namespace murvel
