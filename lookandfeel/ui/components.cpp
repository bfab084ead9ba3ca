/*
 * Works out the component tree of a form from Qt's object tree, using object names, the declared
 * owner property and window flags. OwnedComponents descends through the child widgets and keeps
 * those components whose OwnerOf is the owner asked for, so both functions must agree on what
 * counts as a component.
 */
#include "lookandfeel/ui/components.h"

#include <QVariant>
#include <QWidget>

namespace lookandfeel {

QString ClassNameOf(const QMetaObject *meta)
{
    const QString full = QLatin1String(meta->className());
    // "lookandfeel::TColorWrapper" becomes "TColorWrapper"; without a colon lastIndexOf gives -1
    // and the whole name is kept.
    return full.mid(full.lastIndexOf(QLatin1Char(':')) + 1);
}

QString ClassNameOf(const QObject *object)
{
    return ClassNameOf(object->metaObject());
}

bool DescendsFrom(const QObject *object, const QString &className)
{
    for (const QMetaObject *meta = object->metaObject(); meta; meta = meta->superClass()) {
        if (ClassNameOf(meta) == className)
            return true;
    }
    return false;
}

namespace {

// The declared owner, a property the kit sets (kit::SetOwner); like class and
// property names, the look-and-feel knows it by name only.
const char *const kOwnerProperty = "ortivoOwner";

QObject *declaredOwner(const QObject *component)
{
    // An object without the property yields an invalid variant, which converts to a null pointer.
    return component->property(kOwnerProperty).value<QObject *>();
}

bool isComponentName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

bool isComponent(const QObject *object)
{
    return isComponentName(object->objectName()) && (object->isWidgetType() || declaredOwner(object));
}

void collectOwned(const QObject *owner, const QObject *node, QList<QObject *> &owned)
{
    for (QObject *child : node->children()) {
        // A component owned by a nearer one is skipped, but the walk still goes below it, since
        // something deeper may declare this owner.
        if (isComponent(child) && OwnerOf(child) == owner)
            owned.append(child);
        // Objects below plain objects (documents, models) hold no components.
        if (child->isWidgetType())
            collectOwned(owner, child, owned);
    }
}

} // namespace

const QObject *OwnerOf(const QObject *component)
{
    if (const QObject *declared = declaredOwner(component))
        return declared;
    for (const QObject *up = component->parent(); up; up = up->parent()) {
        // A form ends the search even when it has no name.
        if (isComponentName(up->objectName()) || IsForm(up))
            return up;
    }
    return nullptr;
}

QList<QObject *> OwnedComponents(const QObject *owner)
{
    QList<QObject *> components;
    collectOwned(owner, owner, components);
    return components;
}

bool IsForm(const QObject *object)
{
    if (!object->isWidgetType())
        return false;
    const auto *widget = static_cast<const QWidget *>(object);
    const Qt::WindowType type = widget->windowType();
    return widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip;
}

bool HasBorder(const QWidget *form)
{
    return !(form->windowFlags() & Qt::FramelessWindowHint);
}

} // namespace lookandfeel
