#pragma once

#include "helpview/ui/helpviewmain.h"
#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <memory>

// A help folder and a settings folder of their own, and the viewer's window
// on them, shown and with its tree built.
class HelpWindowFixture : public ::testing::Test {
protected:
    SandboxDir help;
    SandboxDir settingsDir;
    std::unique_ptr<helpview::THelpviewMain> window;
    QStringList messages;

    QString helpFolder() const { return help.path() + QLatin1Char('/'); }

    void writeIndex(const QByteArray &bytes) const
    {
        QDir().mkpath(help.file(QStringLiteral("idx")));
        QFile file(help.file(QStringLiteral("idx/idx.Tree")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void writeTopic(const QString &id, const QString &html) const
    {
        QFile file(help.file(id + QStringLiteral(".rvf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html.toUtf8());
    }

    void openWindow()
    {
        window = std::make_unique<helpview::THelpviewMain>(QStringList {QStringLiteral("helpview"), help.path()},
                                                          settingsDir.path());
        window->setMessageBox([this](const QString &text) { messages.append(text); });
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->topicsShown() > 0; }, 5000));
    }

    QTreeWidget *tree() const { return window->findChild<QTreeWidget *>(QStringLiteral("Tree")); }
    QTextBrowser *view() const { return window->findChild<QTextBrowser *>(QStringLiteral("rv")); }
    QString shownText() const { return view()->toPlainText().trimmed(); }

    QTreeWidgetItem *itemNamed(const QString &text) const
    {
        const QList<QTreeWidgetItem *> found = tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    // Selects the node and waits until the window has shown its topic.
    void select(const QString &text)
    {
        const int before = window->topicsShown();
        tree()->setCurrentItem(itemNamed(text));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->topicsShown() > before; }, 5000));
    }
};
