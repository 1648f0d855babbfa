// The studio window and its shell: whether the first-run wizard stands in for the studio,
// the shown page, the session notice over it and the sheets over either (the problem
// report, the meeting consent).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/state/meeting_state.h"
#include "app/state/navigation_state.h"
#include "app/state/readiness_state.h"
#include "app/state/sync_state.h"
#include "app/ui/feature_types.h"
#include "app/ui/page_view_model.h"

namespace murvel {

// The view model behind the studio window. QML must set the four required state objects; this
// class points to them without owning them. Apart from showcase_ it stores nothing that it shows,
// so a new property needs a getter that reads through, a notify signal, and a connection and a
// first emit in featuresAttached().
class StudioShellModel : public PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(murvel::NavigationState* navigation READ navigation WRITE setNavigation NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::ReadinessState* readiness READ readiness WRITE setReadiness NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::SyncState* sync READ syncState WRITE setSyncState NOTIFY featuresChanged REQUIRED)
  Q_PROPERTY(murvel::MeetingState* meetings READ meetings WRITE setMeetings NOTIFY featuresChanged REQUIRED)
  // The screenshot mode's pictures: no notice about their own off-screen session.
  Q_PROPERTY(bool showcase READ showcase WRITE setShowcase NOTIFY sessionNoticeChanged)
  Q_PROPERTY(bool showOnboarding READ showOnboarding NOTIFY showOnboardingChanged)
  Q_PROPERTY(murvel::SidebarTabForQml::Kind tab READ tab NOTIFY tabChanged)
  // Empty while none is shown.
  Q_PROPERTY(QString sessionNotice READ sessionNotice NOTIFY sessionNoticeChanged)
  Q_PROPERTY(bool diagnosticSheetShown READ diagnosticSheetShown NOTIFY diagnosticSheetShownChanged)
  Q_PROPERTY(bool meetingConsentShown READ meetingConsentShown NOTIFY meetingConsentShownChanged)

public:
  using PageViewModel::PageViewModel;

  NavigationState* navigation() const { return navigation_; }
  void setNavigation(NavigationState* navigation) { setFeature(navigation_, navigation); }
  ReadinessState* readiness() const { return readiness_; }
  void setReadiness(ReadinessState* readiness) { setFeature(readiness_, readiness); }
  // QML sees this one as the property "sync"; the accessor's name differs.
  SyncState* syncState() const { return sync_; }
  void setSyncState(SyncState* sync) { setFeature(sync_, sync); }
  MeetingState* meetings() const { return meetings_; }
  void setMeetings(MeetingState* meetings) { setFeature(meetings_, meetings); }

  bool showcase() const { return showcase_; }
  // May be set before the features are attached: the flag is kept and takes effect once
  // sessionNotice() has a state object to read.
  void setShowcase(bool showcase);
  bool showOnboarding() const;
  SidebarTabForQml::Kind tab() const;
  QString sessionNotice() const;
  bool diagnosticSheetShown() const;
  bool meetingConsentShown() const;

  // These four do nothing while unattached, so a click during construction or teardown is dropped.
  Q_INVOKABLE void dismissSessionNotice();
  Q_INVOKABLE void dismissDiagnosticSheet();
  Q_INVOKABLE void confirmMeetingConsent();
  Q_INVOKABLE void cancelMeetingConsent();

signals:
  // Emitted both by the forwarding connections and directly in featuresAttached(), so a signal
  // does not prove that the value differs.
  void showOnboardingChanged();
  void tabChanged();
  void sessionNoticeChanged();
  void diagnosticSheetShownChanged();
  void meetingConsentShownChanged();

protected:
  // Must list each pointer that featuresAttached() or a getter dereferences. A feature added below
  // but left out here could be used while null.
  bool hasFeatures() const override { return navigation_ && readiness_ && sync_ && meetings_; }
  void featuresAttached() override;

private:
  // A QPointer turns null when its object is destroyed, so hasFeatures() then becomes false
  // instead of leaving a dangling pointer.
  QPointer<NavigationState> navigation_;
  QPointer<ReadinessState> readiness_;
  QPointer<SyncState> sync_;
  QPointer<MeetingState> meetings_;
  bool showcase_ = false;
};

}  // namespace murvel
