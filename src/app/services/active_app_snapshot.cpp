/*
 * Tells whether a snapshot carries usable selected text; an absent selection counts as none.
 */
#include "app/services/active_app_snapshot.h"

#include "base/text.h"

namespace murvel {

bool ActiveAppSnapshot::hasSelectedText() const { return selectedText && !text::trimmed(*selectedText).empty(); }

}  // namespace murvel
