#pragma once

#include <QObject>
#include <QVariant>

// Ownership of components as the look and skin files see it. Qt parents
// follow the layout (a tree inside a panel inside an unnamed container); the
// owner says to which component a component belongs, as a form owns every
// component of its definition. A component without a declared owner belongs
// to its nearest named ancestor. The owner must be an ancestor of the
// component.
namespace kit {

// The look-and-feel reads the owner under this name, as it knows classes and
// properties by their names.
inline constexpr const char *kOwnerProperty = "ortivoOwner";

inline void SetOwner(QObject *component, QObject *owner)
{
    component->setProperty(kOwnerProperty, QVariant::fromValue(owner));
}

inline QObject *DeclaredOwner(const QObject *component)
{
    return component->property(kOwnerProperty).value<QObject *>();
}

} // namespace kit
