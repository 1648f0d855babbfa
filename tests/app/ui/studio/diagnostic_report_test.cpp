// The problem report sheet over the studio window: both variants, copy, mail and close.
#include <QDesktopServices>
#include <QSysInfo>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <fstream>

#include "app/services/diagnostic_log.h"
#include "app/state/state_fixture.h"
#include "app/ui/ui_test_support.h"

namespace murvel {
namespace {

using uitest::QmlScene;

// Takes the "mailto:" links the sheet hands to the desktop.
class MailCatcher : public QObject {
  Q_OBJECT

public:
  // Qt finds the handler by its name, so open must stay a slot of a Q_OBJECT class. The
  // registration holds for the whole process, so the catcher has to exist before the mail button
  // is clicked.
  MailCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "open"); }
  // Qt must not go on sending mailto links to an object that is being destroyed.
  ~MailCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
  QList<QUrl> urls;

public slots:
  // Collects the links instead of starting a mail program, so a test can count them and take them
  // apart.
  void open(const QUrl& url) { urls << url; }
};

// The scene works on the caller's state through a pointer. The tests therefore declare the harness
// first, so that it is destroyed after the scene. EXPECT is used because ASSERT cannot return from
// a function with a result.
std::unique_ptr<QmlScene> studioWindow(MurvelAppState& state) {
  auto scene = std::make_unique<QmlScene>(QStringLiteral("import Murvel.Views\nStudioWindow {}"),
                                          QVariantMap{{QStringLiteral("appState"), QVariant::fromValue(&state)}});
  EXPECT_TRUE(scene->root()) << scene->errors().toStdString();
  return scene;
}

QString sheetText(QmlScene& scene, const QString& name) {
  return scene.text(QStringLiteral("diagnosticReportSheet/") + name);
}

bool clickInSheet(QmlScene& scene, const QString& name) {
  return scene.click(QStringLiteral("diagnosticReportSheet/") + name);
}

// Nothing here sets the sheet's flag: the marker file alone must bring the sheet up, even while
// the wizard is still showing.
TEST(DiagnosticReportSheet, AfterAnUnexpectedExitItOpensOverTheWizardAsCrashReport) {
  // A run marker left by a run that did not end cleanly.
  testing::StateHarness h([](const std::filesystem::path& folder) {
    // An ofstream does not create missing folders, so without this step the marker would silently
    // not be written. The temporary stream on the next line closes the file at the end of its
    // statement.
    std::filesystem::create_directories(folder / "log");
    std::ofstream(folder / "log" / MacDiagnosticLog::markerFileName) << "1";
  });
  ASSERT_TRUE(h.state->navigation().showOnboarding());
  MailCatcher mail;
  auto scene = studioWindow(*h.state);
  ASSERT_TRUE(h.state->sync().showDiagnosticSheet());
  ASSERT_TRUE(scene->shown(QStringLiteral("diagnosticReportSheet")));
  const QImage shot = scene->grabWindow();
  uitest::keepShot(shot, QStringLiteral("studio-report-crash"));
  EXPECT_EQ(sheetText(*scene, QStringLiteral("caption")),
            QStringLiteral("UNERWARTET BEENDET"));
  EXPECT_EQ(sheetText(*scene, QStringLiteral("title")),
            QStringLiteral("Murvel wurde unerwartet beendet."));
  // The summary: the log's three lines, the system and architecture named.
  const auto lines = h.state->sync().diagnosticSummaryLines();
  // Has to stop the test on a mismatch, since the loop and the architecture check index into the
  // lines.
  ASSERT_EQ(lines.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(sheetText(*scene, QStringLiteral("summaryLine%1").arg(i)).toStdString(),
              lines[static_cast<size_t>(i)]);
  EXPECT_NE(lines[0].find(QSysInfo::currentCpuArchitecture().toStdString()), std::string::npos);

  ASSERT_TRUE(clickInSheet(*scene, QStringLiteral("mailButton")));
  // first() on an empty list is invalid, so the count is asserted before the link is read.
  ASSERT_EQ(mail.urls.size(), 1);
  const QUrl url = mail.urls.first();
  EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
  EXPECT_EQ(url.path().toStdString(), MacDiagnosticLog::supportEmail());
  // The link carries subject and body percent-encoded; full decoding allows a comparison with
  // plain text, umlauts and line breaks included.
  const QUrlQuery query(url);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
            QStringLiteral("Murvel Linux · Absturzbericht"));
  const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
  // The line breaks leave the user room to write under the prompt, before the report follows.
  EXPECT_TRUE(body.startsWith(QStringLiteral("Beschreibe kurz, was passiert ist:\n\n\n")));
  // This event in the body shows that the mail carries the log's record of the bad exit and not
  // just the prompt.
  EXPECT_TRUE(body.contains(QStringLiteral("app.previous_exit_unexpected")));
  // Mail closes the sheet.
  EXPECT_FALSE(h.state->sync().showDiagnosticSheet());
}

TEST(DiagnosticReportSheet, OrdinaryReportCopiesUntilClosedAndStartsAfreshNextTime) {
  testing::StateHarness h;
  h.state->settings().completeOnboarding();
  MailCatcher mail;
  auto scene = studioWindow(*h.state);
  // Without a marker the sheet stays away until it is asked for.
  EXPECT_FALSE(scene->shown(QStringLiteral("diagnosticReportSheet")));
  h.state->sync().setShowDiagnosticSheet(true);
  scene->settle(100);
  ASSERT_TRUE(scene->shown(QStringLiteral("diagnosticReportSheet")));
  uitest::keepShot(scene->grabWindow(), QStringLiteral("studio-report"));
  EXPECT_EQ(sheetText(*scene, QStringLiteral("caption")), QStringLiteral("HILFE & SUPPORT"));
  EXPECT_EQ(sheetText(*scene, QStringLiteral("title")), QStringLiteral("Problem melden"));
  EXPECT_EQ(sheetText(*scene, QStringLiteral("mailButton")),
            QStringLiteral("E-Mail an %1 öffnen").arg(QString::fromStdString(MacDiagnosticLog::supportEmail())));
  EXPECT_EQ(sheetText(*scene, QStringLiteral("copyButton")),
            QStringLiteral("Diagnose-Bericht kopieren"));
  ASSERT_TRUE(clickInSheet(*scene, QStringLiteral("copyButton")));
  ASSERT_EQ(h.output->clipboardTexts.size(), 1u);
  // The clipboard gets the full report, not the short summary shown in the sheet.
  EXPECT_EQ(h.output->clipboardTexts[0], h.state->sync().diagnosticFullReport());
  EXPECT_EQ(sheetText(*scene, QStringLiteral("copyButton")), QStringLiteral("Kopiert"));
  // "Kopiert" is only a label: the button still works, and a second click must copy once more.
  clickInSheet(*scene, QStringLiteral("copyButton"));
  EXPECT_EQ(h.output->clipboardTexts.size(), 2u);
  ASSERT_TRUE(clickInSheet(*scene, QStringLiteral("closeButton")));
  EXPECT_FALSE(h.state->sync().showDiagnosticSheet());
  // Neither copying nor closing may open a mail.
  EXPECT_TRUE(mail.urls.isEmpty());
  // Lets the closing finish before the sheet is opened again; only then does the copy label show
  // whether the sheet starts afresh.
  scene->settle(300);
  h.state->sync().setShowDiagnosticSheet(true);
  scene->settle(100);
  EXPECT_EQ(sheetText(*scene, QStringLiteral("copyButton")),
            QStringLiteral("Diagnose-Bericht kopieren"));
  // Escape closes it too and clears the state's flag.
  scene->window()->requestActivate();
  scene->settle(50);
  // The key goes to the window and not to an item of the sheet, so the sheet must react without
  // anything in it being clicked first. The window is activated beforehand because key handling
  // depends on focus.
  QTest::keyClick(scene->window(), Qt::Key_Escape);
  scene->settle(300);
  EXPECT_FALSE(h.state->sync().showDiagnosticSheet());
}

}  // namespace
}  // namespace murvel

#include "diagnostic_report_test.moc"
