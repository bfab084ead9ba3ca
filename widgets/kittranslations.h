#pragma once

// Qt's own texts (standard buttons, the printer and file dialogs) in German,
// from the translations Qt installs (Debian: qt6-translations-l10n), whatever
// the user's locale: the programs speak German throughout.
namespace kit {

// Installs the German catalogue of Qt's base module into the running
// application; false when it is not installed (Qt's texts stay English).
bool InstallGermanQtTexts();

} // namespace kit
