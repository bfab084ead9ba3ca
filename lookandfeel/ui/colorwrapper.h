#pragma once

#include <QObject>
#include <QStringList>

class QWidget;

namespace lookandfeel {

class TSkinFile;

// Gives a form and everything it owns the colours and ordinal settings of a
// colour skin file, per control ("Form.Control|Key") or per class
// ("TPanel_Color"). Only classes of its rule table receive anything.
void ApplySkin(const TSkinFile &skin, QObject *form);

// Reads the skin file and applies it; with "DEBUGOUTPUT" on its first line
// also writes the form's listing into the folder (created when missing).
// Every failure ends silently.
void ApplySkinFile(const QString &skinFile, const QString &listingFolder, QObject *form);

// The diagnostic listing of a form: its name plus ".", then every component
// name depth first in ownership order.
QStringList ComponentListing(const QObject *form);

// The colour wrapper, found in the class registry under its name.
class TColorWrapper : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE TColorWrapper() = default;
    // Reads the skin file of the running program and applies it; with
    // "DEBUGOUTPUT" on its first line also writes the listing into DEBUGSKIN.
    // Every failure ends silently.
    Q_INVOKABLE void SetProperties(QObject *form);
};

// The colour controller: defers to the full look-and-feel when that is
// registered, else marks the form for help, places it when asked and hands
// it to TColorWrapper.
void ApplyColourFormLook(QWidget *form, bool place);

// Lives from the start of a program that uses the colour skin to its end:
// registers TColorWrapper and offers ApplyColourFormLook as the hook (an
// installed hook keeps its own); at the end clears the hook.
class TColourControllerSession {
public:
    TColourControllerSession();
    ~TColourControllerSession();
    TColourControllerSession(const TColourControllerSession &) = delete;
    TColourControllerSession &operator=(const TColourControllerSession &) = delete;
};

} // namespace lookandfeel
