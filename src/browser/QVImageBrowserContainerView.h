#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QMimeData;
class QVGroupTreeDataSource;
class QVImageBrowserDragTipView;
class QVImageBrowserScrollArea;
class QVImageBrowserTipView;
class QVImageBrowserView;

// The browser pane: the photo browser in its scroll view, the tip view that
// covers it while it has nothing to show, and the floating group header bars
// above both. A window hosts the pane as one widget.
//
// The pane is the browser's drop target: folders and image files dragged
// from other programs (a file manager) open there, through the
// application's road of opened files, which selects and scans the folder
// that holds them. The browser's own drags are refused, and so are files
// no image reader takes. While an acceptable drag hovers, the drag tip
// frame marks the pane.
class QVImageBrowserContainerView : public QWidget {
    Q_OBJECT
public:
    explicit QVImageBrowserContainerView(QWidget* parent = nullptr);
    ~QVImageBrowserContainerView() override;

    // The main window's pane: the browser takes its settings, follows the
    // group list of `dataSource` (its publications and selection) and
    // becomes the main browser, which the thumbnail buffer, the preload
    // hand-backs and the application delegate's browser calls reach.
    static QVImageBrowserContainerView* makeMainBrowser(QVGroupTreeDataSource* dataSource, QWidget* parent);

    QVImageBrowserView* imageBrowserView() const { return m_browser; }
    QVImageBrowserScrollArea* scrollView() const { return m_scrollView; }
    QVImageBrowserTipView* tipView() const { return m_tipView; }
    QVImageBrowserDragTipView* dragTipView() const { return m_dragTipView; }
    // The pane that holds `browser`, or null.
    static QVImageBrowserContainerView* containerOf(const QVImageBrowserView* browser);

    // The browser's settings as the window load applies them: the style
    // "ImageBrowserViewStyle" (15 when absent; the flag and star badges
    // added while "ImageBrowserViewStyleVersion" is 0), the size bounds 64
    // and 256, "ThumbnailSize" (160 when absent or 0, not clamped) and
    // "ThumbSpaceScale" (1.0 when absent or 0); then a reload.
    void loadSettings();

    // ---- Drop in --------------------------------------------------------------------
    // Whether a dragged URL is a local folder or a file an image reader
    // takes (also the large view's panes' rule).
    static bool isAcceptableURL(const QUrl& url);
    // The local paths of the acceptable URLs a drag carries, in order.
    static QStringList acceptablePaths(const QMimeData* data);
    // The paths taken from the drag in progress (empty between drags).
    const QStringList& supportURLArray() const { return m_supportURLArray; }
    // A drag came in carrying `data` from `source` (the drag's source
    // object inside this program, null for another program's drag): the
    // local folders and the files an image reader takes are kept, and the
    // tip shows when any is. Answers the operation offered: copy, or none
    // for the browser's own drags and drags with nothing acceptable.
    Qt::DropAction draggingEntered(const QMimeData* data, const QObject* source);
    // The drag left: the tip hides and the paths are forgotten.
    void draggingExited();
    // The drop is about to happen: the tip hides.
    bool prepareForDragOperation();
    // The drop: the paths taken go to doOpenDragURLArray at the next turn
    // of the event loop, and are forgotten here.
    bool performDragOperation();
    // Hands the paths to the opener (the application delegate's road of
    // opened files: launch finished, not in the large view).
    void doOpenDragURLArray(const QStringList& paths);
    // Replaces the opener (tests); an empty one restores the delegate's.
    using OpenHandler = std::function<void(const QStringList& paths)>;
    void setOpenDragURLArrayHandler(OpenHandler handler) { m_openHandler = std::move(handler); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QVImageBrowserScrollArea* m_scrollView = nullptr;
    QVImageBrowserView* m_browser = nullptr;
    QVImageBrowserTipView* m_tipView = nullptr;
    QVImageBrowserDragTipView* m_dragTipView = nullptr;
    QStringList m_supportURLArray;
    OpenHandler m_openHandler;
};
