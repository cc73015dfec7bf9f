/*
 * Builds and runs the small progress sheet with its image, two text lines, bar and Cancel button.
 * The sheet is made the first time it or one of its controls is asked for. The button, Escape and
 * the close button all lead to one cancel method, which ends the sheet at most once because it
 * disables the button first.
 */
#include "mainwindow/QVFileProgressWindowController.h"

#include "controls/QVProgressBar.h"
#include "controls/QVSheet.h"
#include "platform/Localized.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace {

// Escape and the window's close button cancel like the button does.
class ProgressSheet : public QDialog {
public:
    explicit ProgressSheet(QVFileProgressWindowController* controller) : m_controller(controller) {}
    // Does not call the base class, so the dialog is not closed here; once Cancel is disabled,
    // Escape does nothing.
    void reject() override
    {
        if (m_controller)
            m_controller->cancel();
    }

private:
    QPointer<QVFileProgressWindowController> m_controller;
};

} // namespace

QVFileProgressWindowController::QVFileProgressWindowController() = default;

// The sheet has no parent, so it is deleted here, and its controls go with it. If it is already
// gone the pointer is null and nothing happens.
QVFileProgressWindowController::~QVFileProgressWindowController() { delete m_window.data(); }

QDialog* QVFileProgressWindowController::window()
{
    if (!m_window)
        windowDidLoad();
    return m_window;
}

void QVFileProgressWindowController::windowDidLoad()
{
    auto* sheet = new ProgressSheet(this);
    m_window = sheet;
    sheet->setObjectName(QStringLiteral("QVFileProgressWindowController"));
    sheet->setWindowTitle(platform::localized("Larkspin"));
    sheet->setFixedSize(kWidth, kHeight);

    m_imageView = new QLabel(sheet);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    m_imageView->setGeometry(20, 23, 64, 64);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_imageView->setScaledContents(false);

    m_progressLabel = new QLabel(sheet);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_progressLabel->setGeometry(100, 30, 250, 18);

    m_filePathLabel = new QLabel(sheet);
    m_filePathLabel->setObjectName(QStringLiteral("filePathLabel"));
    m_filePathLabel->setGeometry(100, 50, 250, 18);
    // Keeps a path that contains markup characters from being shown as rich text.
    m_filePathLabel->setTextFormat(Qt::PlainText);

    m_progressIndicator = new QVProgressBar(sheet);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setGeometry(100, 74, 250, 14);

    m_cancelBtn = new QPushButton(platform::localized("Cancel"), sheet);
    m_cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    m_cancelBtn->setGeometry(360, 66, 84, 28);
    // Return pressed in the dialog must not trigger Cancel.
    m_cancelBtn->setAutoDefault(false);
    connect(m_cancelBtn, &QPushButton::clicked, this, &QVFileProgressWindowController::cancel);
}

void QVFileProgressWindowController::cancel()
{
    if (!m_cancelBtn || !m_cancelBtn->isEnabled())
        return;
    // Disabled before the sheet ends, so that a second cancel arriving meanwhile returns above.
    m_cancelBtn->setEnabled(false);
    QVSheet::qvEndSheet(m_window, QVSheet::ReturnCancel);
}

void QVFileProgressWindowController::hideImageView()
{
    // Makes the sheet if need be, since the controls below are used directly.
    window();
    m_imageView->hide();
    // The controls keep their distance from the bottom edge; the strip the
    // image needed above them goes.
    m_window->setFixedSize(m_window->width(), m_window->height() - 20);
    // With the height going from 110 to 90 and the bar from 74 to 54, the bar stays 36 above the
    // bottom edge. Each call takes off another 20, so call this once per sheet.
    for (QWidget* view : {static_cast<QWidget*>(m_progressIndicator), static_cast<QWidget*>(m_progressLabel),
                          static_cast<QWidget*>(m_filePathLabel), static_cast<QWidget*>(m_cancelBtn)})
        view->move(view->x(), view->y() - 20);
    // The hidden image still has its position: left is 20, right is 360 - 5 = 355, so the lines
    // become 335 wide.
    const int left = m_imageView->x();
    const int right = m_cancelBtn->x() - 5;
    for (QWidget* view : {static_cast<QWidget*>(m_progressIndicator), static_cast<QWidget*>(m_progressLabel),
                          static_cast<QWidget*>(m_filePathLabel)})
        view->setGeometry(left, view->y(), right - left, view->height());
}
