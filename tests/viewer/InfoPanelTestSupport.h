#pragma once

// Fixtures of the information panel tests: a catalogue (the photo model's
// fixture), a browser whose leaf groups hold the photos, a main window that
// records the panels' commands, and the viewer's environment pointing at
// them.

#include "model/QVImageFileItemTestSupport.h"

#include "browser/QVImageBrowserContainerView.h"
#include "browser/QVImageBrowserView.h"
#include "model/QVGroupItem.h"
#include "scan/QVGeoManager.h"
#include "viewer/QVInfoScrollView.h"
#include "viewer/QVViewerEnvironment.h"
#include "viewer/QVViewerMainWindow.h"

#include <QApplication>

#include <functional>

namespace infotest {

// Records what the panels ask of the main window.
class RecordingMainWindow : public QVViewerMainWindow {
public:
    void validateVisibleToolbarItems() override {}
    QVImageBrowserView* imageBrowserView() const override { return browser; }
    void flagClicked() override { ++flagClicks; }
    void ratingIndicatorAction(int value) override { ratings.append(value); }
    void tagChanged(const QStringList& tokens) override
    {
        tagChanges.append(tokens);
        if (afterTagChange)
            afterTagChange(tokens);
    }
    void textFieldDidFinished(QVModalTextField*, quint64 modalTag, const QString& text) override
    {
        renames.append({modalTag, text});
    }

    QVImageBrowserView* browser = nullptr;
    int flagClicks = 0;
    QList<int> ratings;
    QList<QStringList> tagChanges;
    // What the window does after a keyword change (as sending the keyboard
    // back to the photos and showing the stored keywords).
    std::function<void(const QStringList&)> afterTagChange;
    QList<QPair<quint64, QString>> renames;
};

class InfoPanelFixture : public modeltest::ModelFixture {
protected:
    void SetUp() override
    {
        modeltest::ModelFixture::SetUp();
        mainWindow.browser = browserContainer.imageBrowserView();
        QVViewerEnvironment::setSource([this] {
            QVViewerEnvironment environment;
            environment.mainFileDb = db.get();
            environment.mainWindow = &mainWindow;
            environment.geoManager = geoManager;
            return environment;
        });
    }

    void TearDown() override
    {
        QVViewerEnvironment::setSource({});
        modeltest::ModelFixture::TearDown();
    }

    // The browser shows one leaf group per list, each photo selected when
    // it is in `selected`; the groups named in `folded` are folded.
    void show(const QList<QVGroupItem::ImageList>& groups, const QList<QVImageFileItem::Ptr>& selected,
              const QList<int>& folded = {})
    {
        QVGroupItem::List leaves;
        for (qsizetype g = 0; g < groups.size(); ++g) {
            const QVGroupItem::Ptr group =
                QVGroupItem::groupItemWithParent(nullptr, 5, QStringLiteral("group %1").arg(g));
            group->setImageFiles(groups.at(g));
            group->data()->setIsCollapsedForBrowser(folded.contains(int(g)));
            for (const QVImageFileItem::Ptr& photo : groups.at(g))
                photo->setIsSelected(selected.contains(photo));
            leaves.append(group);
        }
        mainWindow.browser->setLeafGroupItemArray(leaves);
    }
    void select(const QList<QVImageFileItem::Ptr>& photos) { show({photos}, photos); }

    RecordingMainWindow mainWindow;
    QVImageBrowserContainerView browserContainer;
    std::shared_ptr<QVGeoManager> geoManager;
};

// A panel in an information scroll view of `size`, shown offscreen.
template <typename Panel>
struct InScrollView {
    explicit InScrollView(Panel* panel, QSize size = QSize(260, 400))
        : panel(panel)
    {
        scrollView.resize(size);
        scrollView.setDocumentView(panel);
        scrollView.show();
        QApplication::processEvents();
    }
    QVInfoScrollView scrollView;
    Panel* panel;
};

} // namespace infotest
