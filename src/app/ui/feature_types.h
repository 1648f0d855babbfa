// The state's feature objects and the service objects the view models take, known to QML
// by name so that a page's model can be handed them (`readiness: appState.readiness`).
#pragma once

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "app/services/language_model_service.h"
#include "app/services/speech_model_service.h"
#include "app/services/updater.h"
#include "app/state/hud_state.h"
#include "app/state/readiness_state.h"

namespace murvel {

struct ReadinessStateForQml {
  Q_GADGET
  QML_FOREIGN(murvel::ReadinessState)
  QML_NAMED_ELEMENT(ReadinessState)
  QML_UNCREATABLE("the application state makes it")
};

struct HudStateForQml {
  Q_GADGET
  QML_FOREIGN(murvel::HudState)
  QML_NAMED_ELEMENT(HudState)
  QML_UNCREATABLE("the application state makes it")
};

struct UpdaterForQml {
  Q_GADGET
  QML_FOREIGN(murvel::Updater)
  QML_NAMED_ELEMENT(Updater)
  QML_UNCREATABLE("the application makes it")
};

struct SpeechModelServiceForQml {
  Q_GADGET
  QML_FOREIGN(murvel::SpeechModelService)
  QML_NAMED_ELEMENT(SpeechModelService)
  QML_UNCREATABLE("the speech services make it")
};

struct LanguageModelServiceForQml {
  Q_GADGET
  QML_FOREIGN(murvel::LanguageModelService)
  QML_NAMED_ELEMENT(LanguageModelService)
  QML_UNCREATABLE("the refinement services make it")
};

}  // namespace murvel
