/*
 * Supplies the two callbacks through which the document launcher lets the user pick a program: the
 * Ctrl key test and a Qt file dialog. The dialog is built when the callback runs, not when the
 * chooser is made.
 */
#include "common/ui/programchooser.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>

namespace common {

ProgramChooser DesktopProgramChooser(QWidget *parent)
{
    // Turns null when the widget is destroyed, so a chooser that outlives its parent opens the
    // dialog without an owner.
    QPointer<QWidget> owner(parent);
    ProgramChooser chooser;
    chooser.choiceKeyHeld = [] {
        // Asks the window system for the present key state instead of the state at the last event.
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    };
    chooser.choose = [owner](const QString &suggestion,
                             const QString &startFolder) -> std::optional<QString> {
        QFileDialog dialog(owner, QStringLiteral("Programm zum Öffnen wählen"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({QStringLiteral("Ausführbare Dateien (*)"), QStringLiteral("Alle Dateien (*)")});
        dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
        // A suggested program takes precedence over the start folder.
        if (!suggestion.isEmpty())
            dialog.selectFile(suggestion);
        else if (!startFolder.isEmpty())
            dialog.setDirectory(startFolder);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    };
    return chooser;
}

void OpenDocument(const QString &verb, const QString &file, bool allowChoosing)
{
    OpenDocument(verb, file, allowChoosing, DesktopProgramChooser());
}

} // namespace common
