#pragma once

// Fixture of the source list's tests: an application delegate started on a
// private catalogue, with the main window and its source list as the
// program makes them; three fake volumes (local, network, removable) in a
// temporary folder; the catalogue passes it queues recorded; and a folder
// history of its own.

#include "support/TestSupport.h"

#include "core/QVAliasManager.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateStandIns.h"
#include "mainwindow/QVMainWindowController.h"
#include "mainwindow/QVMainWindowServices.h"
#include "mainwindow/QVSourceListCommands.h"
#include "mainwindow/QVSourceListHistory.h"
#include "mainwindow/QVSourceListServices.h"
#include "mainwindow/QVSourceTreeDataSource.h"
#include "platform/Localized.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "core/QVPrivateCatalogueTestSupport.h"
#include "platform/VolumeInfoTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <gtest/gtest.h>

#include <memory>

namespace sourcelisttest {

// A folder history in memory that says what was pushed.
class FakeHistory : public QVSourceListHistory {
public:
    void pushPathDictionaryArray(const QVariantList& entry) override
    {
        entries.erase(entries.begin() + (position + 1), entries.end());
        entries.append(entry);
        position = entries.size() - 1;
        ++pushes;
    }
    bool canBack() const override { return position > 0; }
    bool canForward() const override { return position < entries.size() - 1; }
    QVariantList back() override { return canBack() ? entries.at(--position) : QVariantList(); }
    QVariantList forward() override { return canForward() ? entries.at(++position) : QVariantList(); }
    bool needPush() const override { return m_needPush; }
    void setNeedPush(bool value) override { m_needPush = value; }

    QList<QVariantList> entries;
    qsizetype position = -1;
    int pushes = 0;

private:
    bool m_needPush = true;
};

class SourceListFixture : public ::testing::Test, public larkspin::test::PrivateCatalogue {
public:
    void SetUp() override
    {
        setUpCatalogue();
        for (const char* volume : {"vol", "net", "usb"})
            mkdir(QString::fromLatin1(volume));
        table.mount({path(QStringLiteral("vol")), QStringLiteral("ext4"), QStringLiteral("/dev/fake-local"),
                     QStringLiteral("D15C-0101")});
        table.mount(network());
        table.mount(removable());
        table.setRemovable(QStringLiteral("sdz1"));
        clearSettings();
    }
    void TearDown() override
    {
        delegate.reset();
        clearSettings();
        tearDownCatalogue();
    }

    larkspin::test::FakeVolumeTable::Volume network() const
    {
        return {path(QStringLiteral("net")), QStringLiteral("nfs4"), QStringLiteral("server:/export")};
    }
    larkspin::test::FakeVolumeTable::Volume removable() const
    {
        return {path(QStringLiteral("usb")), QStringLiteral("ext4"), QStringLiteral("/dev/sdz1"),
                QStringLiteral("D15C-0202"), QStringLiteral("CARD")};
    }

    static void clearSettings()
    {
        for (const char* key : {"LastSelectFolder", "RecurseSubFolder"})
            platform::UserDefaults::remove(QString::fromLatin1(key));
        platform::UserDefaults::synchronize();
    }

    QString relative(const QString& full) const { return full.mid(base.size() + 1); }
    static QString local() { return platform::localized("LocalDisks"); }
    static QString networkHeading() { return platform::localized("NetworkDisks"); }
    static QString removableHeading() { return platform::localized("RemovableDisks"); }

    // The delegate with the program's main window and source list; the
    // catalogue passes it queues are recorded and do nothing.
    QVAppDelegate& start()
    {
        QVAppDelegateServices services = QVAppDelegateStandIns::services();
        QVMainWindowServices::install(services);
        QVSourceListServices::install(services);
        services.scanDatabaseOperation = [this](const QVariantMap& dictionary) {
            passes.append(dictionary);
            return platform::Operation::withBlock([] {});
        };
        delegate = std::make_unique<QVAppDelegate>(std::move(services));
        delegate->awakeFromNib();
        list = QVSourceListCommands::sourceListOf(*delegate);
        EXPECT_TRUE(list);
        if (list)
            list->setPathHistory(history);
        delegate->mainWindowController()->window()->resize(900, 700);
        return *delegate;
    }

    QVSourceListCommands commands() const { return QVSourceListCommands(*delegate, list); }
    QVSourceOutlineView* outline() const { return list->outlineView(); }
    QWidget* window() const { return delegate->mainWindowController()->window(); }

    // Adds the folder as a root through the add command.
    void addRoot(const QString& relative)
    {
        mkdir(relative);
        commands().doAddFolder(path(relative));
    }
    QVAliasObjectPtr rootAt(const QString& relative) const
    {
        return delegate->aliasManager()->findAliasObjectByPath(path(relative));
    }

    // The row of a folder (below its root), its ancestors expanded.
    QVFolderItem::Ptr rowOf(const QString& relative) const
    {
        QString relativePath;
        const auto alias = delegate->aliasManager()->appropriateAliasObjectForPath(path(relative), &relativePath, true);
        const auto item = alias ? std::dynamic_pointer_cast<QVFolderItem>(
                                      list->folderItemWithAliasObject(alias, relativePath, true))
                                : nullptr;
        if (item)
            list->expandAncestorsOfItem(item);
        return item;
    }
    // Selects the folders' rows alone, as a click and Ctrl-clicks do.
    void select(const QStringList& relatives) const
    {
        QList<int> rows;
        for (const QString& r : relatives) {
            const auto item = rowOf(r);
            ASSERT_TRUE(item) << r.toStdString();
            rows.append(list->rowForItem(item));
        }
        list->selectRowIndexes(rows);
    }
    // The shown rows: headings by their title, folders by their path
    // relative to the fixture's folder.
    QStringList shownRows() const
    {
        QStringList rows;
        for (QVOutlineItem* item : list->visibleItems()) {
            const auto* folder = dynamic_cast<QVFolderItem*>(item);
            rows.append(folder ? relative(folder->folderPath()) : item->displayName());
        }
        return rows;
    }
    QStringList selectedRows() const
    {
        QStringList rows;
        for (const auto& item : list->selectedFolderItems())
            rows.append(relative(item->folderPath()));
        return rows;
    }
    // The folders of the recorded catalogue passes, relative to the fixture.
    QStringList passFolders() const
    {
        QStringList folders;
        for (const QVariantMap& pass : passes) {
            const auto alias = pass.value(QStringLiteral("AliasObject")).value<QVAliasObjectPtr>();
            QString folder = alias ? relative(alias->aliasPath()) : QStringLiteral("?");
            if (pass.contains(QStringLiteral("RelativePath")))
                folder += QLatin1Char('/') + pass.value(QStringLiteral("RelativePath")).toString();
            folders.append(folder);
        }
        return folders;
    }

    larkspin::test::FakeVolumeTable table;
    std::unique_ptr<QVAppDelegate> delegate;
    QVSourceTreeDataSource* list = nullptr;
    std::shared_ptr<FakeHistory> history = std::make_shared<FakeHistory>();
    QList<QVariantMap> passes;
};

} // namespace sourcelisttest
