// The state's enumerations as QML sees them: `Phase.Recording`, `SidebarTab.Settings`,
// `SpeechStatus.Ready`. Views switch on these, never on texts.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "app/services/dictation_phase.h"
#include "app/services/speech_services.h"
#include "app/state/sidebar_tab.h"

namespace murvel {

class PhaseForQml : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Phase)
  QML_UNCREATABLE("an enumeration")

public:
  // The order here is free, because of() translates by name; the two classes below cast by number.
  enum Kind { Idle, Recording, Transcribing, Refining, Done, LearnSuggestion, Error };
  Q_ENUM(Kind)

  static Kind of(DictationPhase::Kind kind);
};

class SidebarTabForQml : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SidebarTab)
  QML_UNCREATABLE("an enumeration")

public:
  // In the order of kAllSidebarTabs.
  enum Kind { Overview, Files, Modes, Dictionary, Snippets, Models, Settings };
  Q_ENUM(Kind)

  static Kind of(SidebarTab tab) { return static_cast<Kind>(tab); }
  static SidebarTab toTab(Kind kind) { return static_cast<SidebarTab>(kind); }
};

class SpeechStatusForQml : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SpeechStatus)
  QML_UNCREATABLE("an enumeration")

public:
  // Must follow the order of SpeechServices::SpeechStatus, since of() casts by number.
  enum Kind { Idle, Missing, Downloading, Loading, Ready, Failed };
  Q_ENUM(Kind)

  static Kind of(SpeechServices::SpeechStatus status) { return static_cast<Kind>(status); }
};

// Comparing the last entries stops the build when one side gains or loses an entry before them.
// Keep the order of the earlier ones in step by hand.
static_assert(static_cast<int>(SidebarTab::settings) == SidebarTabForQml::Settings);
static_assert(static_cast<int>(SpeechServices::SpeechStatus::failed) == SpeechStatusForQml::Failed);

}  // namespace murvel
