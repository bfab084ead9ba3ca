/*
 * Maps unqualified class names to meta-objects in one process-wide hash, which lookups and calls
 * by name share. The hash has no lock.
 */
#include "lookandfeel/core/classregistry.h"

#include <QHash>
#include <QString>

#include <memory>

namespace lookandfeel {

namespace {

QHash<QString, const QMetaObject *> &registry()
{
    static QHash<QString, const QMetaObject *> classes;
    return classes;
}

QString registeredName(const QMetaObject &meta)
{
    // Without a colon lastIndexOf() gives -1, so mid(0) keeps the whole name;
    // "helpview::TopicSearch" becomes "TopicSearch".
    const QString full = QLatin1String(meta.className());
    return full.mid(full.lastIndexOf(QLatin1Char(':')) + 1);
}

} // namespace

void RegisterClass(const QMetaObject &meta)
{
    // Only the address is stored, so the meta-object must outlive its entry. A second class with
    // the same short name replaces the first.
    registry().insert(registeredName(meta), &meta);
}

void UnRegisterClass(const QMetaObject &meta)
{
    registry().remove(registeredName(meta));
}

const QMetaObject *FindClass(QStringView name)
{
    return registry().value(name.toString(), nullptr);
}

bool CallClassOperation(QStringView className, const char *operation, QObject *argument)
{
    const QMetaObject *meta = FindClass(className);
    if (!meta)
        return false;
    // newInstance() gives null when the class has no invokable constructor without arguments.
    const std::unique_ptr<QObject> instance(meta->newInstance());
    if (!instance)
        return false;
    // A direct call finishes before the instance is freed on return.
    return QMetaObject::invokeMethod(instance.get(), operation, Qt::DirectConnection, Q_ARG(QObject *, argument));
}

} // namespace lookandfeel
