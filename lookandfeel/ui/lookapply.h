#pragma once

#include <QObject>

namespace lookandfeel {

class TLookFolder;
class TPropCache;
struct TPropItem;

// Applies a look held in memory to a component and everything it owns: first
// by class name (the component, then depth first what it owns), then by owner
// class and component name ("TOwner.Component").
void ApplyLook(const TPropCache &cache, QObject *root);
// Applies one look file line to one component.
void ApplyEntry(const TPropItem &entry, QObject *component);

// Reads the current look of the folder (writing the built-in looks on first
// use) and applies it. Raises the errors of reading the folder's files; a
// look whose file is missing applies nothing.
void ApplyCurrentLook(TLookFolder &folder, QObject *root);

// The full look-and-feel, found in the class registry under its name.
class TLookAndFeelWrapper : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE TLookAndFeelWrapper() = default;
    // Applies the current look of the process's look folder; every failure
    // ends the application silently, what was set so far stays.
    Q_INVOKABLE void SetProperties(QObject *component);
};

} // namespace lookandfeel
