#pragma once

#include <QStringList>
#include <QtGlobal>

class QAction;
class QVImageBrowserView;
class QVModalTextField;

// What the large view needs of the main window controller, which the main
// window layer (above this one) implements beside QVAppDelegateMainWindow;
// the viewer finds it by casting the application delegate's main window.
// Main thread only.
class QVViewerMainWindow {
public:
    virtual ~QVViewerMainWindow() = default;

    // The main toolbar revalidates its visible items (the zoom commands,
    // after a pane's animated fit-in or actual size).
    virtual void validateVisibleToolbarItems() = 0;
    // The main toolbar's item with that identifier, or null.
    virtual QAction* toolbarItemWithIdentifier(const QString& identifier) const
    {
        Q_UNUSED(identifier);
        return nullptr;
    }
    // Leaves the large view for the browser (the large view's Escape).
    virtual void view_ThumbnailView() {}
    // The focus photo turns a quarter counter-clockwise or clockwise (a
    // pane's rotate gesture).
    virtual void rotateLeft() {}
    virtual void rotateRight() {}

    // ---- The information panels -------------------------------------------------
    // The browser whose selected photos the panels show; null without one.
    virtual QVImageBrowserView* imageBrowserView() const { return nullptr; }
    // The general panel's controls: the flag button (also the large view's
    // Space), the star rating (0 to 5), the keyword field's keywords, and a
    // name committed in its file name field (which has no context object:
    // the one selected photo is meant).
    virtual void flagClicked() {}
    virtual void ratingIndicatorAction(int value) { Q_UNUSED(value); }
    virtual void tagChanged(const QStringList& tokens) { Q_UNUSED(tokens); }
    virtual void textFieldDidFinished(QVModalTextField* field, quint64 modalTag, const QString& text)
    {
        Q_UNUSED(field);
        Q_UNUSED(modalTag);
        Q_UNUSED(text);
    }
};
