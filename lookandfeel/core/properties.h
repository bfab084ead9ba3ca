#pragma once

#include <QMetaProperty>
#include <QObject>
#include <QStringView>

#include <cstdint>

// Published properties reached by name, as the look and skin files name them.
// Only Q_PROPERTYs count (names compared with letter case); a name the class
// does not declare is never set, so no dynamic property ever appears.
namespace lookandfeel {

enum class TPropertyKind {
    Missing,
    Integer, // any integer type; colours are integers
    Text,    // QString or QByteArray
    Ordinal, // bool or an enumeration
    Object,  // a pointer to a QObject
    Other,
};

struct TPropertyRef {
    QObject *object = nullptr;
    QMetaProperty property; // invalid when missing
    TPropertyKind kind = TPropertyKind::Missing;
};

TPropertyRef FindProperty(QObject *object, QStringView name);

// Follows a dotted path: each part before the last "." that names an
// object-valued property of the current object steps into that object; any
// other part is skipped. The part after the last "." is looked up on the
// object reached.
TPropertyRef ResolvePath(QObject *root, QStringView path);

// Sets a look file value: an integer-valued property takes the value read as
// a look colour name or integer (0 when neither), a text property takes it
// unchanged; other kinds are left alone. True when something was written.
bool SetLookValue(QObject *root, QStringView path, const QString &value);

// Writes an integer into an integer or ordinal property (booleans take 0 and
// 1, enumerations their number). True when written.
bool SetOrdinalValue(QObject *object, QStringView name, std::int32_t value);
// Reads an integer or ordinal property; nullopt for other kinds.
std::optional<std::int32_t> OrdinalValue(QObject *object, QStringView name);

// Sets a text property; true when written.
bool SetTextValue(QObject *object, QStringView name, const QString &value);

} // namespace lookandfeel
