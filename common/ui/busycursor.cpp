/*
 * Shows an animated busy cursor as Qt's application-wide override cursor. The first call that
 * needs the cursors loads them from the program's resources, through a temporary file and
 * ReadAniCursor, into one table shared by the functions below. BusyCursorOn hands the busy entry
 * to the animator, whose timer then steps through the frames until BusyCursorOff. The table has no
 * lock and uses widgets' cursors and a timer, so these calls belong on the GUI thread, and the
 * animation moves only while events are processed.
 */
#include "common/ui/busycursor.h"

#include "common/core/errors.h"
#include "common/core/fileops.h"
#include "common/core/stringutils.h"
#include "common/ui/anicursor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTimer>

namespace common {

namespace {

const char *const kCursorResources[] = {"crCursor_ajax01", "crCursor_ajax02", "crCursor_ajax03",
                                        "crCursor_ajax04"};
const QString kResourceFolder = QStringLiteral(":/RT_ANICURSOR/");

struct LoadedCursor {
    QList<QCursor> frames;  // one cursor per step, in sequence order
    QList<int> intervalsMs;
};

// Shows an animated cursor as the application's override cursor, stepping
// its frames with a timer.
class CursorAnimator : public QObject {
public:
    CursorAnimator()
    {
        // Single shot because each step has its own display time; advance() starts the timer again
        // with the next one.
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { advance(); });
    }

    void show(const LoadedCursor &cursor)
    {
        // Qt keeps override cursors on a stack. Pushing only once means that the single restore in
        // hide() is enough, however many calls came before.
        if (shown_)
            return;
        cursor_ = cursor;
        step_ = 0;
        QApplication::setOverrideCursor(cursor_.frames.first());
        shown_ = true;
        timer_.start(cursor_.intervalsMs.first());
    }

    void hide()
    {
        if (!shown_)
            return;
        timer_.stop();
        QApplication::restoreOverrideCursor();
        shown_ = false;
    }

    bool shown() const { return shown_; }

private:
    void advance()
    {
        step_ = (step_ + 1) % cursor_.frames.size();
        // Replaces the cursor on top of the stack. Setting a new one here would add an entry per
        // frame that hide() does not remove.
        QApplication::changeOverrideCursor(cursor_.frames[step_]);
        timer_.start(cursor_.intervalsMs[step_]);
    }

    LoadedCursor cursor_;
    QTimer timer_;
    qsizetype step_ = 0;
    bool shown_ = false;
};

struct CursorTable {
    bool loaded = false;
    QHash<int, LoadedCursor> cursors;
    CursorAnimator animator;
};

// Created on first use and never deleted, so its timer and pixmap cursors are not destroyed after
// QApplication at program exit.
CursorTable &table()
{
    static CursorTable *instance = new CursorTable;
    return *instance;
}

// Returns the entry in its stored spelling, since resource paths are case-sensitive. An unknown
// name gives an empty path, which loadCursor then fails to open.
QString resourcePath(const QString &name)
{
    for (const QString &entry : QDir(kResourceFolder).entryList(QDir::Files)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return kResourceFolder + entry;
    }
    return QString();
}

LoadedCursor toCursor(const AnimatedCursor &animated)
{
    LoadedCursor cursor;
    for (qsizetype step = 0; step < animated.sequence.size(); ++step) {
        const AniFrame &frame = animated.frames[animated.sequence[step]];
        cursor.frames.append(QCursor(QPixmap::fromImage(frame.image), frame.hotspot.x(), frame.hotspot.y()));
        // Converts sixtieths of a second to milliseconds: 10 becomes 166. The minimum of 1 keeps a
        // time of 0 from firing the timer on every pass of the event loop.
        cursor.intervalsMs.append(std::max(1, animated.jiffies[step] * 1000 / 60));
    }
    return cursor;
}

// Writes the resource to a temporary file and loads the cursor from there;
// the file is removed again whatever happens.
std::optional<LoadedCursor> loadCursor(const QString &resourceName)
{
    QFile resource(resourcePath(resourceName));
    if (!resource.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Without its private folder no attempt can succeed; retrying for seconds
    // would only delay the program.
    const QString folder = TempFolder(QStringLiteral("XCURSOR"));
    if (!DirectoryExists(folder))
        return std::nullopt;
    const QString wanted = folder + QString::number(UniqueNumber()) + QStringLiteral(".ani");
    // Preset to the wanted path so that the delete below has a target when saving throws. On
    // success it holds the name that was really written.
    QString written = wanted;
    std::optional<AnimatedCursor> animated;
    try {
        written = SaveResourceRetrying(resource.readAll(), wanted);
        // The file object ends with the try block, so the file is closed before it is deleted;
        // Windows refuses to delete an open one.
        QFile file(written);
        if (file.open(QIODevice::ReadOnly))
            animated = ReadAniCursor(file.readAll());
    } catch (const OrtivoError &) {
        // A cursor that cannot be written leaves the default cursor in place.
    }
    DeleteFileIfExists(written);
    if (!animated)
        return std::nullopt;
    return toCursor(*animated);
}

} // namespace

void LoadAnimatedCursors()
{
    CursorTable &cursors = table();
    if (cursors.loaded)
        return;
    // Set before loading, so a failed attempt is not repeated on every later call.
    cursors.loaded = true;
    int number = kFirstAnimatedCursorNumber;
    for (const char *name : kCursorResources) {
        if (const auto cursor = loadCursor(QString::fromLatin1(name)))
            cursors.cursors.insert(number, *cursor);
        // Counts on after a failure too, which ties each number to its name. The busy cursor,
        // -4995, is the third entry whether or not the first two loaded.
        ++number;
    }
}

bool AnimatedCursorLoaded(int cursorNumber)
{
    return table().cursors.contains(cursorNumber);
}

bool BusyCursorShown()
{
    return table().animator.shown();
}

void BusyCursorOn()
{
    LoadAnimatedCursors();
    // When the busy cursor could not be loaded, nothing is shown and BusyCursorOff has nothing to
    // undo.
    const auto busy = table().cursors.constFind(kBusyCursorNumber);
    if (busy != table().cursors.constEnd())
        table().animator.show(*busy);
}

void BusyCursorOff()
{
    LoadAnimatedCursors();
    table().animator.hide();
}

} // namespace common
