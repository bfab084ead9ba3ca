#pragma once

#include <QList>
#include <QString>

class QMetaObject;
class QObject;
class QWidget;

// The component tree of a form as the look and skin files see it: a
// component's class name is its meta-object's name without namespaces. A
// component is a widget with an object name (the designer name), or any
// object whose owner is declared (the property "ortivoOwner" that
// kit::SetOwner sets); Qt's own helpers ("qt_" names) and unnamed objects
// are none. A component's owner is the declared one, else its nearest named
// ancestor, so layout containers without a name stand between no component
// and its owner.
namespace lookandfeel {

QString ClassNameOf(const QMetaObject *meta);
QString ClassNameOf(const QObject *object);
// True when the object's class or one of its ancestors has this name.
bool DescendsFrom(const QObject *object, const QString &className);
// The components the owner owns, wherever they sit below it, in creation
// order (depth first through the Qt children).
QList<QObject *> OwnedComponents(const QObject *owner);
// The owner of a component: declared, else its nearest named ancestor, else
// the form it lies in.
const QObject *OwnerOf(const QObject *component);
// A form: a top-level widget other than a popup (menus) or a tool tip.
bool IsForm(const QObject *object);
// A form with a border (not frameless).
bool HasBorder(const QWidget *form);

} // namespace lookandfeel
