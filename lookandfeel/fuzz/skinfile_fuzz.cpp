// Skin files of any content: every line's name can be asked for as a colour
// and as an integer, and an integer entry never reports -1.
#include "common/core/win1252.h"
#include "lookandfeel/core/colours.h"
#include "lookandfeel/core/skinfile.h"
#include "lookandfeel/core/textlines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto skin = lookandfeel::TSkinFile::FromBytes(bytes);
    for (const QString &line : common::fromWin1252Lines(bytes)) {
        const QString name = line.section(QLatin1Char('='), 0, 0);
        skin.Colour(name);
        if (skin.Integer(name) == -1)
            std::abort();
        lookandfeel::LookIntegerValue(line);
    }
    return 0;
}
