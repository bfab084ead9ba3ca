/*
 * Tests how a list of database folders is split, read and written. The binary form is a
 * little-endian 32-bit entry count, then for each entry a 32-bit length and that many bytes: 39 of
 * the writer's own, then the text. The helpers build these bytes by hand, so the reader is tested
 * apart from the writer, and a later test sends entries through both.
 */
#include "dbmend/core/baselist.h"
#include "common/core/errors.h"

#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>

#include <cerrno>

using namespace dbmend;

namespace {

QByteArray int32(qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// One entry as another writer might store it: 39 bytes of its own, then the text.
QByteArray entry(const QByteArray &text, char filler = 'x')
{
    // The stored length counts the writer's 39 bytes too: "/daten/a/" has 9 bytes of text and gets
    // length 48.
    const QByteArray data = QByteArray(39, filler) + text;
    return int32(static_cast<qint32>(data.size())) + data;
}

// LoadBaseList is given the folder, not the file, so the content must lie there under the name
// BASE.LST. The file is closed first, or bytes could still wait in QFile's buffer.
QStringList load(const QByteArray &content, bool folderPartMode = false)
{
    SandboxDir dir;
    QFile file(dir.file("BASE.LST"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QStringList list;
    LoadBaseList(list, folderPartMode, dir.path());
    return list;
}

} // namespace

TEST(FolderAndDescriptionPart, SplitAnEntryAtItsBrackets)
{
    struct Case { const char *entry, *folder, *description; };
    // The folder part ends before the first "[" and keeps a blank there; only an entry without
    // brackets gets a closing slash, and an empty one stays empty. The description ends at "]" or
    // at the end of the text, and a further "[" inside it is dropped, so "a[b[c]d" gives "bc".
    const Case cases[] = {
        {"/daten/firma1/[Firma 1]", "/daten/firma1/", "Firma 1"},
        {"/daten/firma1", "/daten/firma1/", ""},
        {"/daten/firma1 [Firma 1]", "/daten/firma1 ", "Firma 1"},
        {"X[abc", "X", "abc"},
        {"a[b[c]d", "a", "bc"},
        {"", "", ""},
        {"/", "/", ""},
        {"[nur Text]", "", "nur Text"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FolderPart(c.entry), c.folder) << c.entry;
        EXPECT_EQ(DescriptionPart(c.entry), c.description) << c.entry;
    }
}

TEST(LoadBaseList, ReadsEveryEntryAfterTheWritersBytes)
{
    const QByteArray file = int32(3) + entry("/daten/a/[A]") + entry("/daten/b") + entry("");
    EXPECT_EQ(load(file), QStringList({"/daten/a/[A]", "/daten/b", ""}));
    EXPECT_EQ(load(file, true), QStringList({"/daten/a/", "/daten/b/", ""}));
}

TEST(LoadBaseList, DamagedFilesKeepTheEntriesBeforeTheDamage)
{
    const QByteArray good = entry("/daten/a/");
    struct Case { const char *what; QByteArray content; QStringList expected; };
    // Neither the count nor a length may be trusted beyond the bytes present. An entry too short
    // for any text still counts as an empty one, and reading goes on behind it.
    const Case cases[] = {
        {"empty file", QByteArray(), {}},
        {"count cut short", QByteArray("\x01\x00", 2), {}},
        {"negative count", int32(-5) + good, {}},
        {"count larger than the entries", int32(1000000) + good + good, {"/daten/a/", "/daten/a/"}},
        {"huge count, no data", int32(0x7FFFFFFF), {}},
        {"negative length", int32(2) + good + int32(-1) + QByteArray(50, 'x'), {"/daten/a/"}},
        {"huge length", int32(2) + good + int32(0x7FFFFFF0) + QByteArray(50, 'x'), {"/daten/a/"}},
        {"data cut short", int32(2) + good + int32(60) + QByteArray(20, 'x'), {"/daten/a/"}},
        {"length cut short", int32(2) + good + QByteArray("\x10", 1), {"/daten/a/"}},
        {"entry of 39 bytes or less", int32(2) + int32(10) + QByteArray(10, 'x') + good, {"", "/daten/a/"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(load(c.content), c.expected) << c.what;
}

TEST(LoadBaseList, ReadsEntriesLongerThan501BytesInFull)
{
    const QByteArray longFolder = "/daten/" + QByteArray(2000, 'l') + "/";
    EXPECT_EQ(load(int32(1) + entry(longFolder)), QStringList({QString::fromLatin1(longFolder)}));
}

TEST(LoadBaseList, DecodesWindows1252AndStopsAtAZeroByte)
{
    // The explicit size 12 keeps the three zero bytes; without it QByteArray would end the text at
    // the first one.
    const QByteArray file = int32(2) + entry("/daten/M\xFCller & S\xF6hne/") + entry(QByteArray("/daten/c/\0\0\0", 12));
    EXPECT_EQ(load(file), QStringList({QString::fromUtf8("/daten/Müller & Söhne/"), "/daten/c/"}));
}

TEST(LoadBaseList, NoFileLeavesTheListAlone)
{
    SandboxDir dir;
    QStringList list = {"vorher"};
    LoadBaseList(list, true, dir.path());
    EXPECT_EQ(list, QStringList({"vorher"}));
}

TEST(WriteBaseList, WritesWhatTheReaderReadsBack)
{
    SandboxDir dir;
    const QStringList entries = {"/daten/a/[Firma A]", QString::fromUtf8("/daten/Müller/[Müller KG]"), ""};
    WriteBaseList(dir.file("BASE.LST"), entries);
    QStringList list;
    LoadBaseList(list, false, dir.path());
    EXPECT_EQ(list, entries);

    QFile file(dir.file("BASE.LST"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The first entry's own bytes start at offset 8, after the 4-byte count and the 4-byte length.
    EXPECT_EQ(bytes.mid(8, 15), "ORTIVO-BASELIST");
}

TEST(WriteBaseList, AFailureNamesTheSystemsReasonInGerman)
{
    SandboxDir dir;
    try {
        // The folder "fehlt" is not created, so opening the file fails with ENOENT.
        WriteBaseList(dir.file("fehlt/BASE.LST"), {"/daten/a/"});
        FAIL() << "no error raised";
    } catch (const common::OrtivoError &error) {
        EXPECT_EQ(error.text(), "Die Datenbankliste \"" + dir.file("fehlt/BASE.LST")
                                    + "\" kann nicht geschrieben werden: die Datei oder das Verzeichnis gibt es nicht");
        EXPECT_EQ(error.systemError(), ENOENT);
    }
}
