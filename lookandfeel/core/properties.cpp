/*
 * Reads and writes the Q_PROPERTYs of live objects by name, sorting each property into a kind
 * first so that a value is written only where that kind accepts it. Lookups end in FindProperty,
 * which reports a failure as kind Missing with an invalid property instead of a null result.
 * ResolvePath chains such lookups along a dotted path for SetLookValue, while the other setters
 * and OrdinalValue take a plain name on the object itself.
 */
#include "lookandfeel/core/properties.h"

#include "lookandfeel/core/colours.h"

namespace lookandfeel {

namespace {

TPropertyKind kindOf(const QMetaProperty &property)
{
    // Enumerations are sorted out first because the switch on type ids below has no case for them.
    if (property.isEnumType())
        return TPropertyKind::Ordinal;
    const QMetaType type = property.metaType();
    if (type.flags() & QMetaType::PointerToQObject)
        return TPropertyKind::Object;
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return TPropertyKind::Integer;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return TPropertyKind::Text;
    case QMetaType::Bool:
        return TPropertyKind::Ordinal;
    default:
        return TPropertyKind::Other;
    }
}

QObject *objectValue(const TPropertyRef &ref)
{
    if (ref.kind != TPropertyKind::Object)
        return nullptr;
    // The pointer read may be null; ResolvePath then stays on the object it has.
    return ref.property.read(ref.object).value<QObject *>();
}

bool writeInteger(const TPropertyRef &ref, std::int32_t value)
{
    if (ref.property.isEnumType())
        return ref.property.write(ref.object, QVariant(int(value)));
    if (ref.property.metaType().id() == QMetaType::Bool)
        return ref.property.write(ref.object, QVariant(value != 0));
    // The colour 0x8000000F arrives here as -2147483633 and is written to an unsigned property as
    // 2147483663.
    QVariant number = QVariant::fromValue(static_cast<int>(value));
    // Colours above 0x7FFFFFFF keep their 32 bits in unsigned properties.
    if (ref.property.metaType().id() == QMetaType::UInt)
        number = QVariant(static_cast<unsigned>(value));
    return ref.property.write(ref.object, number);
}

} // namespace

TPropertyRef FindProperty(QObject *object, QStringView name)
{
    if (!object || name.isEmpty())
        return {object, {}, TPropertyKind::Missing};
    const QByteArray latin = name.toLatin1();
    const QMetaObject *meta = object->metaObject();
    const int index = meta->indexOfProperty(latin.constData());
    if (index < 0)
        return {object, {}, TPropertyKind::Missing};
    const QMetaProperty property = meta->property(index);
    return {object, property, kindOf(property)};
}

TPropertyRef ResolvePath(QObject *root, QStringView path)
{
    QObject *current = root;
    qsizetype dot = path.indexOf(QLatin1Char('.'));
    while (dot >= 0) {
        // For "Font.Size", "Font" is read and, if it yields an object, "Size" is sought there;
        // otherwise "Size" is sought on the root itself. A null root ends as Missing.
        if (QObject *inner = objectValue(FindProperty(current, path.first(dot))))
            current = inner;
        path = path.sliced(dot + 1);
        dot = path.indexOf(QLatin1Char('.'));
    }
    return FindProperty(current, path);
}

bool SetLookValue(QObject *root, QStringView path, const QString &value)
{
    const TPropertyRef ref = ResolvePath(root, path);
    // An invalid property is not writable, so this also covers names that were not found.
    if (!ref.property.isWritable())
        return false;
    if (ref.kind == TPropertyKind::Integer)
        return writeInteger(ref, LookIntegerValue(value));
    if (ref.kind == TPropertyKind::Text)
        return ref.property.write(ref.object, value);
    return false;
}

bool SetOrdinalValue(QObject *object, QStringView name, std::int32_t value)
{
    const TPropertyRef ref = FindProperty(object, name);
    if (!ref.property.isWritable()
        || (ref.kind != TPropertyKind::Integer && ref.kind != TPropertyKind::Ordinal))
        return false;
    return writeInteger(ref, value);
}

std::optional<std::int32_t> OrdinalValue(QObject *object, QStringView name)
{
    const TPropertyRef ref = FindProperty(object, name);
    if (ref.kind != TPropertyKind::Integer && ref.kind != TPropertyKind::Ordinal)
        return std::nullopt;
    bool ok = false;
    // Read through 64 bits and then cut to 32, so an unsigned 2147483663 comes back as the
    // -2147483633 that writeInteger was given.
    const qint64 value = ref.property.read(object).toLongLong(&ok);
    return ok ? std::optional<std::int32_t>(static_cast<std::int32_t>(value)) : std::nullopt;
}

bool SetTextValue(QObject *object, QStringView name, const QString &value)
{
    const TPropertyRef ref = FindProperty(object, name);
    return ref.kind == TPropertyKind::Text && ref.property.isWritable() && ref.property.write(object, value);
}

} // namespace lookandfeel
