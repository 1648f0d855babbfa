// Where a dictated text went.
#pragma once

namespace murvel {

// `notPlaced`: the text reached neither the field nor the clipboard (a desktop that gives
// a background program no clipboard); only the history holds it.
enum class InsertionOutcome { pasted, copiedOnly, notPlaced };

}  // namespace murvel
