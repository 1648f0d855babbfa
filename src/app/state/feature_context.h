// What every feature object of the state is given: the desktop services, the scheduler,
// the workspace with its one save path, the user's defaults and the diagnostic log. The
// root owns all of it; a feature keeps the context by value and outlives none of it.
#pragma once

#include <functional>

#include "app/services/dictation_services.h"
#include "app/state/state_scheduler.h"
#include "app/state/workspace_holder.h"

namespace murvel {

class MacDiagnosticLog;
class UserDefaults;

struct FeatureContext {
  DictationServices* services = nullptr;  // every role is there
  StateScheduler* scheduler = nullptr;
  WorkspaceHolder* workspace = nullptr;
  UserDefaults* defaults = nullptr;
  // Resolved at the first event: most runs of a test never write one.
  std::function<MacDiagnosticLog&()> log;
};

}  // namespace murvel
