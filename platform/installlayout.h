#pragma once

#include <QString>

#include <optional>

namespace platform {

// Where an installed copy of the programs keeps what a copy run from its own
// folder (a build folder, an unpacked archive) keeps beside the program. The
// installation writes these places into "share/ortivo/layout.ini" below its
// prefix, so the layout is chosen when installing, not in the code.
struct InstalledLayout {
    QString configFolder; // the administrator's files: BASE.LST, SERVER.INI, skins, PLUGINS/
    QString stateFolder;  // what the programs keep between runs: the installation's common data
    QString helpFolder;   // the help folder the viewer opens without an argument
};

// The layout of the installation the running program belongs to; nothing
// when it runs from a folder of its own.
const std::optional<InstalledLayout> &installedLayout();

// The layout found for a program in `programFolder` (with trailing '/'):
// "<programFolder>/../share/ortivo/layout.ini" for a program in bin/, or two
// levels up for a helper in lib/ortivo/. Lines "key=value" with absolute
// paths under the keys "konfiguration", "zustand" and "hilfe"; '#' starts a
// comment. A file without all three keys counts as no layout. Folders carry a
// trailing '/'.
std::optional<InstalledLayout> readInstalledLayout(const QString &programFolder);

} // namespace platform
