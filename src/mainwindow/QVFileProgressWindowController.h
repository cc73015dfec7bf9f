#pragma once

#include <QObject>
#include <QPointer>

class QDialog;
class QLabel;
class QPushButton;
class QVProgressBar;

// The progress sheet of the main window's long commands, a new one for each
// run: the image of the photo being handled, a count line, the file's path,
// a determinate bar (0 to 100 as made; metadata runs set 0 to 1) and a
// Cancel button. The caller shows it as a sheet on the main window
// (QVSheet::qvBeginSheet), drives it between turns of its own loop and ends
// it; Cancel ends the sheet once with -1001, and the caller's completion
// learns of it from that code. Main thread only.
class QVFileProgressWindowController : public QObject {
    Q_OBJECT
public:
    // Frames of the sheet as made.
    static constexpr int kWidth = 460;
    static constexpr int kHeight = 110;

    QVFileProgressWindowController();
    ~QVFileProgressWindowController() override;

    // The sheet, made on first use.
    QDialog* window();

    QLabel* progressLabel() { window(); return m_progressLabel; }
    QLabel* imageView() { window(); return m_imageView; }
    QLabel* filePathLabel() { window(); return m_filePathLabel; }
    QVProgressBar* progressIndicator() { window(); return m_progressIndicator; }
    QPushButton* cancelBtn() { window(); return m_cancelBtn; }

    // Disables Cancel, then ends the sheet on the main window with -1001;
    // nothing once Cancel is disabled.
    void cancel();
    // Lays the sheet out for a run without images: the image hidden, the
    // sheet 20 points lower, the bar and both lines from the image's left
    // edge to 5 points before the Cancel button.
    void hideImageView();

private:
    void windowDidLoad();

    QPointer<QDialog> m_window;
    QLabel* m_progressLabel = nullptr;
    QLabel* m_imageView = nullptr;
    QLabel* m_filePathLabel = nullptr;
    QVProgressBar* m_progressIndicator = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};
