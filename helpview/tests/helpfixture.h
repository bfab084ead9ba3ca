#pragma once

#include "richview/htmlimport.h"

#include "helpview/ui/helpviewmain.h"
#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QBuffer>
#include <QTextEdit>
#include <QTreeWidget>

#include <memory>

// A help folder and a settings folder of their own, and the viewer's window
// on them, shown and with its tree built.
class HelpWindowFixture : public ::testing::Test {
protected:
    SandboxDir help;
    SandboxDir settingsDir;
    SandboxDir cacheDir;
    std::unique_ptr<helpview::THelpviewMain> window;
    QStringList messages;

    // The viewer's own search indexes go to a cache folder of the test's own.
    HelpWindowFixture() { qputenv("XDG_CACHE_HOME", cacheDir.path().toLocal8Bit()); }

    QString helpFolder() const { return help.path() + QLatin1Char('/'); }

    void writeIndex(const QByteArray &bytes) const
    {
        QDir().mkpath(help.file(QStringLiteral("idx")));
        QFile file(help.file(QStringLiteral("idx/idx.Tree")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A topic document made from HTML, as the authors' tool makes them.
    void writeTopic(const QString &id, const QString &html) const
    {
        QBuffer topic;
        richview::TRVHTMLRVFConverter().ConvertHtmlToRvf(html, topic);
        QFile file(help.file(id + QStringLiteral(".rvf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(topic.data());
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
    QTextEdit *view() const { return window->findChild<QTextEdit *>(QStringLiteral("rv")); }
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
