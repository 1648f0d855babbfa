// Qt's own texts in German: the file dialogs, the standard buttons and their dates speak
// the language of the rest of the application.
#pragma once

class QCoreApplication;

namespace murvel {

// Loads Qt's German catalogue (Debian: qt6-translations-l10n) into `app` and makes German
// the default locale of dates in Qt's views. False, with a line in the technical log, when
// the catalogue is not installed: Qt then stays English.
bool installGermanQtTexts(QCoreApplication& app);

}  // namespace murvel
