// Rules shared by the editors of modes, dictionary and snippets: when an add button is
// enabled, how a user text is quoted, where the row dividers go.
#pragma once

#include <QString>

namespace murvel::editors {

// True when the text holds more than white space. Line breaks count as content here, so a
// text of only line breaks enables the button; the state's own check drops it.
bool hasAddableText(const QString& text);

// "„" + text + "“".
QString quoted(const QString& text);

// Every row but the first has a divider above it.
inline bool hasDividerAbove(int row) { return row > 0; }

}  // namespace murvel::editors
