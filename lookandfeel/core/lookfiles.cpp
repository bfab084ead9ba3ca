/*
 * Manages the look files on disk and names the files for skins and size levels. The built-in looks
 * come from a table and are written out as text files before the current look is first read. The
 * current look is one entry in a file of its own; a missing or empty entry is replaced by
 * "Pastell" and stored. Size levels are read from lines the caller supplies, and anything unusable
 * there gives level 0.
 */
#include "lookandfeel/core/lookfiles.h"

#include "common/core/errors.h"
#include "common/core/fileops.h"
#include "common/core/files.h"
#include "common/core/win1252.h"
#include "lookandfeel/core/textlines.h"
#include "platform/folders.h"

#include <QFileInfo>

#include <array>

namespace lookandfeel {

namespace {

// The values are text, not numbers, because linesOf() pastes them unchanged into the lines of a
// look file.
struct TBuiltInLook {
    const char *name;
    const char *surface;   // C: panels, trees, rich edits, list boxes, choice edits
    const char *fontColor; // F: the choice edit's font colour
    const char *round;     // R1: flat buttons
    const char *speedRound; // R2: flat speed buttons
};

constexpr std::array<TBuiltInLook, 6> kBuiltInLooks {{
    {"Pastell", "clwhite", "clblack", "0", "0"},
    {"Dark", "ecDarkKaki", "clwhite", "0", "0"},
    {"Yellow", "ecLightYellow", "clblack", "0", "0"},
    {"Brown", "ecBrown", "clwhite", "0", "0"},
    {"Darkblue", "ecDarkBlue", "clwhite", "0", "0"},
    {"Pastell Round", "clwhite", "clblack", "6", "3"},
}};

// The look folder is made whenever it is needed; a failure shows later as
// files that cannot be written or read.
void attemptCreation(const QString &folder)
{
    try {
        common::ForceDirectories(folder);
    } catch (const common::OrtivoError &) {
        // An empty path: nothing to create.
    }
}

QStringList linesOf(const TBuiltInLook &look)
{
    const QString c = QLatin1String(look.surface);
    // Each line is a class, or a class and one of its parts, followed by "<>" and property=value
    // pairs. The row "Dark" turns the TPanel line into
    // "TPanel<>Color=ecDarkKaki<>Font.Name=Tahoma", while TFlatPanel stays white in all looks.
    return {
        QStringLiteral("TDataGrid.SecondFont<>Font.Name=Tahoma<>Font.Size=10"),
        QStringLiteral("TDataGrid<>Font.Name=Tahoma<>Font.Size=10"),
        QStringLiteral("TDataGrid.Columns<>Font.Name=Tahoma<>Font.Size=10"),
        QStringLiteral("TDataGrid.Title<>Font.Name=Tahoma<>Font.Size=10"),
        QStringLiteral("TI_DBGrid<>Font.Name=Tahoma<>Font.Size=10"),
        QStringLiteral("TI_DBGrid.Columns<>Font.Name=Tahoma<>Font.Size=10"),
        QStringLiteral("TI_DBGrid.Title<>Font.Name=Tahoma<>Font.Size=10"),
        QStringLiteral("TFlatButton<>Color=clGold<>Font.Name=Tahoma<>Round=") + QLatin1String(look.round),
        QStringLiteral("TFlatSpeedButton<>Color=clGold<>Font.Name=Tahoma<>Round=") + QLatin1String(look.speedRound),
        QStringLiteral("TTaskButton<>Color=clGold<>Font.Name=Verdana<>Font.Size=8"),
        QStringLiteral("TFlatPanel<>Color=clwhite<>Font.Name=Tahoma"),
        QStringLiteral("TPanel<>Color=") + c + QStringLiteral("<>Font.Name=Tahoma"),
        QStringLiteral("TVirtualStringTree<>Color=") + c + QStringLiteral("<>Font.Name=Tahoma"),
        QStringLiteral("TPopupMenu<>Font.Name=Tahoma"),
        QStringLiteral("TMenu<>Font.Name=Tahoma"),
        QStringLiteral("ToxPopupMenu<>Font.Name=Tahoma<>Color=clWhite<>Background.Gradient=clBtnShadow"),
        QStringLiteral("ToxMenu<>Font.Name=Tahoma<>Color=clWhite<>Background.Gradient=clBtnShadow"),
        QStringLiteral("TRichedit<>Color=") + c + QStringLiteral("<>Font.Name=Tahoma"),
        QStringLiteral("TRichEditWithLinks<>Color=") + c + QStringLiteral("<>Font.Name=Tahoma"),
        QStringLiteral("TListBox<>Color=") + c + QStringLiteral("<>Font.Name=Tahoma"),
        QStringLiteral("TDCChoiceEdit<>Color=") + c + QStringLiteral("<>Font.Name=Tahoma<>Font.Color=")
            + QLatin1String(look.fontColor),
    };
}

} // namespace

const QStringList &BuiltInLookNames()
{
    // Built once, on the first call, in table order; the reference stays valid until the process
    // shuts down.
    static const QStringList names = [] {
        QStringList all;
        for (const TBuiltInLook &look : kBuiltInLooks)
            all.append(QLatin1String(look.name));
        return all;
    }();
    return names;
}

QStringList BuiltInLookLines(const QString &look)
{
    for (const TBuiltInLook &builtIn : kBuiltInLooks) {
        // The comparison is case-sensitive: "dark" finds nothing and gives an empty list.
        if (look == QLatin1String(builtIn.name))
            return linesOf(builtIn);
    }
    return {};
}

QString LookFileName(const QString &look)
{
    return QStringLiteral("LookAndFeel[") + look + QStringLiteral("].txt");
}

QString LookNameOfFile(const QString &fileName)
{
    const qsizetype open = fileName.indexOf(QLatin1Char('['));
    // Searches only behind the "[", so an earlier "]" does no harm. In "LookAndFeel[Dark].txt" the
    // brackets are at 11 and 16, and mid(12, 4) gives "Dark". The first "]" ends the name, so a
    // look whose own name contains one does not come back whole from its file name.
    const qsizetype close = open < 0 ? -1 : fileName.indexOf(QLatin1Char(']'), open + 1);
    return close < 0 ? QString() : fileName.mid(open + 1, close - open - 1);
}

TLookFolder::TLookFolder(QString folder) : folder_(std::move(folder))
{
}

void TLookFolder::EnsureBuiltInLooks()
{
    if (builtInsWritten_)
        return;
    // Set before the writing, so a save that throws is not tried again by this object. The files
    // are written without a check whether they exist.
    builtInsWritten_ = true;
    attemptCreation(folder_);
    // The name is appended directly, so folder_ has to end with a separator, as the result of
    // LookFolder() does.
    for (const QString &look : BuiltInLookNames())
        common::SaveStringsToFile(BuiltInLookLines(look), folder_ + LookFileName(look));
}

QString TLookFolder::GetCurrentLook()
{
    EnsureBuiltInLooks();
    QString look;
    if (common::FileExists(CurrentLookFileName())) {
        const std::optional<QByteArray> bytes = ReadWholeFile(CurrentLookFileName());
        // A file that exists but cannot be read is an error, not a missing choice: going on would
        // leave look empty and store "Pastell" in place of the user's choice.
        if (!bytes)
            throw common::EInOutError(
                QStringLiteral("Die Datei %1 kann nicht gelesen werden.").arg(CurrentLookFileName()), 5);
        look = TValueLines(common::fromWin1252Lines(*bytes)).value(QStringLiteral("CurrentLook")).value_or(QString());
    }
    if (look.isEmpty()) {
        look = QStringLiteral("Pastell");
        // Storing the default means that the next call finds an entry. If the saving fails, the
        // default is still returned.
        SetCurrentLook(look);
    }
    return look;
}

void TLookFolder::SetCurrentLook(const QString &look)
{
    QStringList lines;
    // The existing lines are read first so that other entries in the file survive. When it is
    // missing or unreadable, the record starts empty.
    if (const auto bytes = ReadWholeFile(CurrentLookFileName()))
        lines = common::fromWin1252Lines(*bytes);
    TValueLines record(std::move(lines));
    record.setValue(QStringLiteral("CurrentLook"), look);
    try {
        common::SaveStringsToFile(record.lines(), CurrentLookFileName());
    } catch (const common::OrtivoError &) {
        // The choice is kept for this run only; the next start asks again.
    }
}

QString LookFolder()
{
    const QString folder = common::ClientRootFolder() + QStringLiteral("LookAndFeel/");
    attemptCreation(folder);
    return folder;
}

TLookFolder &ProcessLookFolder()
{
    // One object for the process, so its callers share the flag that has the built-in looks
    // written only once. The folder is worked out on the first call and then stays fixed.
    static TLookFolder folder(LookFolder());
    return folder;
}

QString SizeLevelFileName(const QString &programFileName)
{
    return programFileName + QStringLiteral("_Scaled.txt");
}

TSizeLevel SizeLevelFigures(int level)
{
    static constexpr std::array<TSizeLevel, 4> kLevels {{{0, 100, 9}, {1, 120, 11}, {2, 140, 12}, {3, 200, 14}}};
    // Any level outside 0 to 3 gets the figures of level 0, so the array is never read out of
    // bounds: 2 gives {2, 140, 12}, 7 gives {0, 100, 9}.
    return level >= 0 && level <= 3 ? kLevels[level] : kLevels[0];
}

TSizeLevel SizeLevelOf(const QStringList &recordLines, const QString &formClassName)
{
    const TValueLines record(recordLines);
    const std::optional<QString> value = record.value(formClassName);
    bool ok = false;
    const int level = value ? value->toInt(&ok) : 0;
    // A missing entry leaves ok false, as does text that is no number; both give level 0. A number
    // out of range passes here and is caught by SizeLevelFigures().
    return SizeLevelFigures(ok ? level : 0);
}

QString SkinFileName()
{
    // fileName() keeps the extension, so a program "viewer.exe" gets "viewer.exe.SKM".
    return platform::programDataFolder() + QFileInfo(platform::applicationFilePath()).fileName()
           + QStringLiteral(".SKM");
}

QString DebugSkinFolder()
{
    return platform::programDataFolder() + QStringLiteral("DEBUGSKIN/");
}

} // namespace lookandfeel
