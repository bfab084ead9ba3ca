#pragma once

#include <QMetaObject>
#include <QObject>
#include <QStringView>

// The process-wide class registry: classes found at run time by the name
// they are registered under, created through their invokable constructor, and
// their operations called by name.
namespace lookandfeel {

// Registers the class under its class name (the part after the last "::").
void RegisterClass(const QMetaObject &meta);
void UnRegisterClass(const QMetaObject &meta);
const QMetaObject *FindClass(QStringView name);

// Creates an instance of the registered class, calls its invokable operation
// of that name with the object and frees the instance. False when the class
// is not registered, cannot be created or has no such operation.
bool CallClassOperation(QStringView className, const char *operation, QObject *argument);

} // namespace lookandfeel
