#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where the look-and-feel keeps its files, the six built-in looks, the
// current-look record and the size-level record.
namespace lookandfeel {

// The six built-in look names, in the order they are written.
const QStringList &BuiltInLookNames();
// The 21 lines of a built-in look (without line ends); empty for other names.
QStringList BuiltInLookLines(const QString &look);

// "LookAndFeel[" + look + "].txt"
QString LookFileName(const QString &look);
// The look name of a look file name: the text between the first "[" and the
// first "]" after it; empty when there is none.
QString LookNameOfFile(const QString &fileName);

// A look folder and the records in it. The process uses the one of
// LookFolder(); tests give their own.
class TLookFolder {
public:
    // folder with trailing separator
    explicit TLookFolder(QString folder);

    const QString &path() const { return folder_; }
    // Writes the six built-in looks, once per object. A folder that cannot be
    // written raises EInOutError; the looks count as written all the same.
    void EnsureBuiltInLooks();
    // The current look name ("Pastell" when the record holds none, which is
    // then stored). Raises EInOutError when the record cannot be read.
    QString GetCurrentLook();
    // Stores the name in "CurrentLook.txt"; a failure to save is ignored.
    void SetCurrentLook(const QString &look);
    QString CurrentLookFileName() const { return folder_ + QStringLiteral("CurrentLook.txt"); }

private:
    QString folder_;
    bool builtInsWritten_ = false;
};

// "LookAndFeel/" in the client root folder, with trailing separator; its
// creation has been attempted (a failure is not reported).
QString LookFolder();
// The process's look folder object (created on first use).
TLookFolder &ProcessLookFolder();

// The size-level record's file name for a program file name:
// "dbmend" gives "dbmend_Scaled.txt".
QString SizeLevelFileName(const QString &programFileName);

// One size level's figures.
struct TSizeLevel {
    int level = 0;
    int scaleNumber = 100; // 100 means unscaled
    int menuFontSize = 9;  // points
};
// The level of a form class in the record's lines: a missing entry, a value
// that is no decimal number or one outside 0 to 3 give level 0.
TSizeLevel SizeLevelOf(const QStringList &recordLines, const QString &formClassName);
TSizeLevel SizeLevelFigures(int level);

// The colour skin file of the running program: its file name plus ".SKM" in
// the folder where the program keeps files beside itself (its own folder, or
// the per-user folder when that cannot be written).
QString SkinFileName();
// The folder of the diagnostic listings, "DEBUGSKIN/" beside the skin file.
QString DebugSkinFolder();

} // namespace lookandfeel
