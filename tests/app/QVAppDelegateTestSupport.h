#pragma once

// Fixture of the application delegate's tests, on the program as the
// composition root puts it together: a private catalogue folder, root
// folders on a fake volume, the settings the delegate reads cleared, and
// services that record what the delegate asks of its neighbours: the scan
// passes and catalogue edits it queues (with their dictionaries), the
// folder panel and the alerts.

#include "app/QVAppComposition.h"
#include "core/QVAliasManager.h"
#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateStandIns.h"
#include "core/QVDatabase.h"
#include "platform/Bookmark.h"
#include "platform/Localized.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "core/QVPrivateCatalogueTestSupport.h"
#include "platform/VolumeInfoTestSupport.h"
#include "scan/QVScanAttachOperation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace larkspin::test {

// A catalogue edit the tests can queue; running it does nothing.
inline QVAppDelegateAttachList::OperationPtr fakeAttachOperation()
{
    return std::make_shared<QVScanAttachOperation>();
}

// A source list whose selected folders the test sets directly.
class FixedSourceList : public QVAppDelegateSourceList {
public:
    class Folder : public Item {
    public:
        explicit Folder(QString path) : m_path(std::move(path)) {}
        QString folderPath() const override { return m_path; }
        ItemPtr parentItem() const override { return {}; }

    private:
        QString m_path;
    };

    void select(const QStringList& paths)
    {
        m_selected.clear();
        for (const QString& path : paths)
            m_selected.append(std::make_shared<Folder>(path));
    }
    QList<ItemPtr> selectedItemArray() const override { return m_selected; }
    ItemPtr folderItemWithAliasObject(const QVAliasObjectPtr&, const QString&, bool) override { return {}; }
    void expandItem(const ItemPtr&) override {}
    int rowForItem(const ItemPtr& item) const override { return static_cast<int>(m_selected.indexOf(item)); }
    void selectRowIndexes(const QList<int>&) override {}
    void scrollRowToVisible(int) override {}
    void reloadData() override {}
    void notifySelectionChanged() override {}
    void insertFolderAlias(const QVAliasObjectPtr&) override {}
    bool refreshChilden(const QString&, bool) override { return false; }
    void reloadCategoryItem() override {}
    void refreshAliasObject(const QVAliasObjectPtr&) override {}
    bool ignorePathArray() const override { return false; }
    void setIgnorePathArray(bool) override {}
    bool ignoreSelectionChanged() const override { return false; }
    void setIgnoreSelectionChanged(bool) override {}
    bool ignoreResolveAliasObject() const override { return false; }
    void setIgnoreResolveAliasObject(bool) override {}

private:
    QList<ItemPtr> m_selected;
};

// What the delegate asked of its neighbours.
struct Recorder {
    QStringList calls;
    QList<QVariantMap> scanPasses;      // dictionaries of the catalogue passes
    QList<QVariantMap> checkEdits;      // dictionaries of the checks of the shown photos
    QList<QVariantMap> changeEdits;     // dictionaries of the changes settled
    QList<QVAppDelegateAttachListPtr> checkedAttachLists; // lists handed to the checking operations
    QList<qsizetype> attachCountsWhenChecked;
    QStringList panelFolders;           // folder panels asked for
    std::function<void(int)> panelCompletion;
    QStringList alerts;
    QStringList alertTexts;             // their informative texts
    int tipUpdates = 0;
    int largeViewEntries = 0;
};

class HubFixture : public ::testing::Test, public PrivateCatalogue {
public:
    void SetUp() override
    {
        setUpCatalogue();
        mkdir(QStringLiteral("vol"));
        table.mount({path(QStringLiteral("vol")), QStringLiteral("ext4"), QStringLiteral("/dev/fake-hub"),
                     QStringLiteral("D15C-0011")});
        clearSettings();
    }
    void TearDown() override
    {
        delegate.reset();
        clearSettings();
        tearDownCatalogue();
    }

    static void clearSettings()
    {
        for (const char* key : {"RecurseSubFolder", "GroupTypeArray", "groupOrder", "dontAutoSyncIPTC", "SortType",
                                "DescendingSort", "Filter", "FavoriteGroupArrayArray", "SmartFilters",
                                "LastSelectFolder", "ExternalEditor"})
            platform::UserDefaults::remove(QString::fromLatin1(key));
        platform::UserDefaults::synchronize();
    }

    void touch(const QString& relative) const
    {
        mkdir(QFileInfo(relative).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // The program's services, with the scan passes, the catalogue edits, the
    // panel, the alerts and a few refreshes recorded.
    QVAppDelegateServices recordingServices()
    {
        QVAppDelegateServices s = QVAppComposition::services();
        Recorder* r = &recorder;
        s.scanDatabaseOperation = [r](const QVariantMap& dictionary) {
            r->scanPasses.append(dictionary);
            return platform::Operation::withBlock([] {});
        };
        s.checkScanAttachOperation = [r](const QVAppDelegateAttachListPtr& list) {
            r->checkedAttachLists.append(list);
            r->attachCountsWhenChecked.append(list->operations().size()); // the caller holds the lock
            return platform::Operation::withBlock([] {});
        };
        s.checkFileItemExistAttachOperation = [r](const QVariantMap& dictionary) {
            r->checkEdits.append(dictionary);
            return fakeAttachOperation();
        };
        s.changeAttachOperation = [r](const QVariantMap& dictionary) {
            r->changeEdits.append(dictionary);
            return fakeAttachOperation();
        };
        s.doAddFolderWithCompletion = [r](QVAppDelegate&, const QString& folder, std::function<void(int)> done) {
            r->panelFolders.append(folder);
            r->panelCompletion = std::move(done);
        };
        s.showAlert = [r](QVAppDelegate&, const QString& message, const QString& text) {
            r->alerts.append(message);
            r->alertTexts.append(text);
        };
        const auto tip = s.updateImageBrowserTipView;
        s.updateImageBrowserTipView = [r, tip](QVAppDelegate& d) {
            ++r->tipUpdates;
            if (tip)
                tip(d);
        };
        s.openFilesEnterToLargeView = [r](QVAppDelegate&) { ++r->largeViewEntries; };
        for (auto [hook, name] : {std::pair{&QVAppDelegateServices::updateFilterSegmentControl, "filterControl"},
                                  std::pair{&QVAppDelegateServices::updateSearchField, "searchField"},
                                  std::pair{&QVAppDelegateServices::resetImageBrowserView, "resetBrowser"}})
            s.*hook = [r, name = QString::fromLatin1(name)](QVAppDelegate&) { r->calls.append(name); };
        return s;
    }

    QVAppDelegate& start(QVAppDelegateServices services)
    {
        delegate = std::make_unique<QVAppDelegate>(std::move(services));
        delegate->awakeFromNib();
        return *delegate;
    }
    QVAppDelegate& start() { return start(recordingServices()); }

    // `services` with a source list whose selection the test sets
    // (fixedSourceList, once the delegate has made it).
    QVAppDelegateServices withFixedSourceList(QVAppDelegateServices services)
    {
        services.makeSourceList = [this](QVAppDelegate&) {
            auto made = std::make_shared<FixedSourceList>();
            fixedSourceList = made.get();
            return made;
        };
        return services;
    }

    // The folder paths the source list has selected.
    QStringList selectedPaths() const
    {
        QStringList paths;
        for (const auto& item : delegate->sourceTreeDataSource()->selectedItemArray())
            paths.append(item->folderPath());
        return paths;
    }

    FakeVolumeTable table;
    Recorder recorder;
    std::unique_ptr<QVAppDelegate> delegate;
    FixedSourceList* fixedSourceList = nullptr;
};

} // namespace larkspin::test
