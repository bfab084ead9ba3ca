#pragma once

#include <QList>
#include <QString>

class QMetaObject;
class QObject;
class QWidget;

// The component tree of a form as the look and skin files see it: a
// component's class name is its meta-object's name without namespaces, and
// the components it owns are its child widgets that carry an object name (the
// designer name), in creation order. Qt's own helper widgets ("qt_" names)
// and unnamed children are no components.
namespace lookandfeel {

QString ClassNameOf(const QMetaObject *meta);
QString ClassNameOf(const QObject *object);
// True when the object's class or one of its ancestors has this name.
bool DescendsFrom(const QObject *object, const QString &className);
QList<QObject *> OwnedComponents(const QObject *owner);
// A form: a top-level widget other than a popup (menus) or a tool tip.
bool IsForm(const QObject *object);
// A form with a border (not frameless).
bool HasBorder(const QWidget *form);

} // namespace lookandfeel
