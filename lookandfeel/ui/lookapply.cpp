#include "lookandfeel/ui/lookapply.h"

#include "common/core/files.h"
#include "lookandfeel/core/lookfiles.h"
#include "lookandfeel/core/properties.h"
#include "lookandfeel/core/propcache.h"
#include "lookandfeel/core/textlines.h"
#include "lookandfeel/ui/components.h"

#include <QMetaEnum>

#include <exception>

namespace lookandfeel {

namespace {

const QString kPopupMenu = QStringLiteral("ToxPopupMenu");
const QString kMenuBar = QStringLiteral("ToxMenu");

// Sets the enumeration or flag key on the first property of the object whose
// type knows that key (a flag is added to the set, an enumeration replaced).
void setEnumKey(QObject *object, const char *key)
{
    if (!object)
        return;
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isEnumType() || !property.isWritable())
            continue;
        const QMetaEnum type = property.enumerator();
        bool known = false;
        const int value = type.keyToValue(key, &known);
        if (!known)
            continue;
        const int now = property.read(object).toInt();
        property.write(object, type.isFlag() ? (now | value) : value);
        return;
    }
}

// A menu entry switches the menu to a horizontal gradient background.
void switchToGradient(QObject *menu)
{
    setEnumKey(menu, "oxmBackground");
    const TPropertyRef background = FindProperty(menu, u"Background");
    if (background.kind == TPropertyKind::Object)
        setEnumKey(background.property.read(menu).value<QObject *>(), "oxmHorzGradient");
}

bool isGridKey(const QString &key)
{
    return key == QLatin1String("TI_DBGrid") || key == QLatin1String("TDataGrid");
}

const TPropItem *popupFallback(const TPropCache &cache, const QObject *component)
{
    return DescendsFrom(component, kPopupMenu) ? cache.Find(0, kPopupMenu) : nullptr;
}

void applyByClass(const TPropCache &cache, QObject *component)
{
    const TPropItem *entry = cache.Find(0, ClassNameOf(component));
    if (!entry)
        entry = popupFallback(cache, component);
    if (entry)
        ApplyEntry(*entry, component);
    for (QObject *owned : OwnedComponents(component))
        applyByClass(cache, owned);
}

void applyByOwner(const TPropCache &cache, QObject *owner)
{
    const QString prefix = ClassNameOf(owner) + QLatin1Char('.');
    for (QObject *component : OwnedComponents(owner)) {
        const TPropItem *entry = cache.Find(1, prefix + component->objectName());
        if (!entry)
            entry = popupFallback(cache, component);
        if (entry)
            ApplyEntry(*entry, component);
        applyByOwner(cache, component);
    }
}

} // namespace

void ApplyEntry(const TPropItem &entry, QObject *component)
{
    if (entry.key == kPopupMenu || entry.key == kMenuBar)
        switchToGradient(component);
    const bool grid = isGridKey(entry.key);
    for (const TPropSubItem &pair : entry.pairs) {
        if (pair.path.isEmpty())
            continue;
        // Grids that keep one font for all their parts take the name there and
        // nothing more from this line.
        if (grid && pair.path == QLatin1String("Font.Name") && SetTextValue(component, u"GlobalFontName", pair.value))
            return;
        SetLookValue(component, pair.path, pair.value);
    }
}

void ApplyLook(const TPropCache &cache, QObject *root)
{
    applyByClass(cache, root);
    applyByOwner(cache, root);
}

void ApplyCurrentLook(TLookFolder &folder, QObject *root)
{
    const QString fileName = folder.path() + LookFileName(folder.GetCurrentLook());
    if (!common::FileExists(fileName))
        return;
    const std::optional<QByteArray> bytes = ReadWholeFile(fileName);
    if (!bytes)
        return;
    ApplyLook(TPropCache::FromBytes(*bytes), root);
}

void TLookAndFeelWrapper::SetProperties(QObject *component)
{
    if (!component)
        return;
    try {
        ApplyCurrentLook(ProcessLookFolder(), component);
    } catch (const std::exception &) {
        // Applying a look is cosmetic: the form stays as far as it got.
    }
}

} // namespace lookandfeel
