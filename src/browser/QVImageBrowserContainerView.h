#pragma once

#include <QWidget>

class QVGroupTreeDataSource;
class QVImageBrowserScrollArea;
class QVImageBrowserTipView;
class QVImageBrowserView;

// The browser pane: the photo browser in its scroll view, the tip view that
// covers it while it has nothing to show, and the floating group header bars
// above both. A window hosts the pane as one widget.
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
    // The pane that holds `browser`, or null.
    static QVImageBrowserContainerView* containerOf(const QVImageBrowserView* browser);

    // The browser's settings as the window load applies them: the style
    // "ImageBrowserViewStyle" (15 when absent; the flag and star badges
    // added while "ImageBrowserViewStyleVersion" is 0), the size bounds 64
    // and 256, "ThumbnailSize" (160 when absent or 0, not clamped) and
    // "ThumbSpaceScale" (1.0 when absent or 0); then a reload.
    void loadSettings();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVImageBrowserScrollArea* m_scrollView = nullptr;
    QVImageBrowserView* m_browser = nullptr;
    QVImageBrowserTipView* m_tipView = nullptr;
};
