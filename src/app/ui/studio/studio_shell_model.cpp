/*
 * Joins four state objects into what the studio window shows: wizard or studio, the page, the
 * notice and two sheets. Getters read the state objects directly, and their change signals are
 * forwarded as this model's own. A dismissal or a consent answer goes to the owning state object,
 * and the view follows through the forwarded signal.
 */
#include "app/ui/studio/studio_shell_model.h"

#include "app/ui/studio/shell_texts.h"

namespace murvel {

void StudioShellModel::featuresAttached() {
  connect(navigation_, &NavigationState::showOnboardingChanged, this, &StudioShellModel::showOnboardingChanged);
  connect(navigation_, &NavigationState::selectedTabChanged, this, &StudioShellModel::tabChanged);
  connect(readiness_, &ReadinessState::sessionNoticeChanged, this, &StudioShellModel::sessionNoticeChanged);
  connect(sync_, &SyncState::showDiagnosticSheetChanged, this, &StudioShellModel::diagnosticSheetShownChanged);
  connect(meetings_, &MeetingState::showMeetingConsentSheetChanged, this,
          &StudioShellModel::meetingConsentShownChanged);
  // Bindings read before this point hold the unattached defaults (false, Overview, empty), so all
  // five are announced once, after the connections stand.
  emit showOnboardingChanged();
  emit tabChanged();
  emit sessionNoticeChanged();
  emit diagnosticSheetShownChanged();
  emit meetingConsentShownChanged();
}

void StudioShellModel::setShowcase(bool showcase) {
  if (showcase == showcase_) return;
  showcase_ = showcase;
  // The notice depends on showcase_, and the showcase property names the same notify signal, so
  // one emit serves both.
  emit sessionNoticeChanged();
}

bool StudioShellModel::showOnboarding() const { return attached() && navigation_->showOnboarding(); }

SidebarTabForQml::Kind StudioShellModel::tab() const {
  return attached() ? navigation_->tabKind() : SidebarTabForQml::Overview;
}

QString StudioShellModel::sessionNotice() const {
  if (!attached()) return {};
  // No notice and an empty one both reach QML as an empty string.
  return QString::fromStdString(shownSessionNotice(readiness_->sessionNotice(), showcase_).value_or(std::string()));
}

bool StudioShellModel::diagnosticSheetShown() const { return attached() && sync_->showDiagnosticSheet(); }

bool StudioShellModel::meetingConsentShown() const { return attached() && meetings_->showMeetingConsentSheet(); }

void StudioShellModel::dismissSessionNotice() {
  if (attached()) readiness_->dismissSessionNotice();
}

void StudioShellModel::dismissDiagnosticSheet() {
  if (attached()) sync_->setShowDiagnosticSheet(false);
}

void StudioShellModel::confirmMeetingConsent() {
  if (attached()) meetings_->confirmMeetingConsent();
}

void StudioShellModel::cancelMeetingConsent() {
  if (attached()) meetings_->cancelMeetingConsent();
}

}  // namespace murvel
