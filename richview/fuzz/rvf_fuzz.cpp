// Feeds arbitrary bytes to the topic file reader and lays the result out.
#include "richview/rvfformat.h"
#include "richview/rvfreader.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "rvf_fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QGuiApplication(argc, argv);
    }();
    (void)app;

    richview::RvDocument document;
    // A valid signature and version in front lets the fuzzer reach the chunks at once.
    QByteArray bytes = richview::rvf::kSignature + QByteArray("\x01\x00\x00\x00", 4);
    bytes.append(reinterpret_cast<const char *>(data), qsizetype(size));
    richview::ReadRvf(size > 0 && data[0] == 0x89 ? QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size))
                                                  : QByteArrayView(bytes),
                      document, QTextCursor(&document));
    document.setTextWidth(400);
    document.documentLayout()->documentSize();
    return 0;
}
