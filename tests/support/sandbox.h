#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <QString>

// A fresh folder per test inside the test's private sandbox, removed afterwards.
class SandboxDir {
public:
    SandboxDir() : dir_(QDir::tempPath() + QStringLiteral("/case-XXXXXX")) {}
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }
    bool isValid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};
