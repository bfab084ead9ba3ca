// Feeds arbitrary bytes to the topic file reader and lays the result out:
// nothing may crash, hang or allocate more than the input justifies.
#include "richview/rvfformat.h"
#include "richview/rvfreader.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>

#include <cstdint>

// Fontconfig keeps its pattern caches until the process ends; those are not
// leaks of the reader.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    // Inputs without the signature get it in front, so the fuzzer reaches the chunks at once.
    QByteArray bytes;
    if (!input.startsWith(richview::rvf::kSignature)) {
        bytes = richview::rvf::kSignature + QByteArray("\x01\x00\x00\x00", 4);
        bytes.append(input);
    }
    richview::RvDocument document;
    richview::ReadRvf(bytes.isEmpty() ? input : QByteArrayView(bytes), document, QTextCursor(&document));
    document.setTextWidth(400);
    document.documentLayout()->documentSize();
    return 0;
}
