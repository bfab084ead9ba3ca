#pragma once

#include "sandbox.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QThread>

// A program for launching tests: it writes each argument it received on a
// line of "<itself>.txt".
inline QString writeRecorder(const SandboxDir &dir, const QString &name = QStringLiteral("recorder.sh"))
{
    const QString path = dir.file(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.txt\"\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

inline QStringList recordedArguments(const QString &recorder)
{
    QFile file(recorder + ".txt");
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<not run>")};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeLast();
    return lines;
}

// Detached starts finish on their own time; waits for the record to appear.
inline QStringList awaitRecordedArguments(const QString &recorder)
{
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(recorder + ".txt") && clock.elapsed() < 10000)
        QThread::msleep(20);
    QThread::msleep(50);
    return recordedArguments(recorder);
}
