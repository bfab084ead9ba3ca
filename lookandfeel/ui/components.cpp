#include "lookandfeel/ui/components.h"

#include <QWidget>

namespace lookandfeel {

QString ClassNameOf(const QMetaObject *meta)
{
    const QString full = QLatin1String(meta->className());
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

QList<QObject *> OwnedComponents(const QObject *owner)
{
    QList<QObject *> components;
    for (QObject *child : owner->children()) {
        if (!child->isWidgetType())
            continue;
        const QString name = child->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            components.append(child);
    }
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
