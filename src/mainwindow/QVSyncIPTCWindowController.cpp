/*
 * Builds a small options dialog on demand and keeps its two check boxes in step with a bit set in
 * the user defaults. The first request for the window creates the widgets, ticks the boxes from
 * the stored set and only then connects the signals. After that every click of a box passes
 * through storeSyncTypes, which writes the set back and switches the OK button. OK and Cancel
 * merely end the sheet with a return code, so acting on the answer is left to the code that opened
 * it.
 */
#include "mainwindow/QVSyncIPTCWindowController.h"

#include "controls/QVSheet.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kSyncTypesKey = QStringLiteral("syncIPTCTypes");

} // namespace

QVSyncIPTCWindowController::QVSyncIPTCWindowController(QObject* parent) : QObject(parent) {}

// The dialog is made without a parent, so it is deleted here. If something else destroyed it
// first, the QPointer reads null and the delete does nothing.
QVSyncIPTCWindowController::~QVSyncIPTCWindowController() { delete m_window.data(); }

QDialog* QVSyncIPTCWindowController::window()
{
    if (!m_window)
        windowDidLoad();
    return m_window;
}

void QVSyncIPTCWindowController::windowDidLoad()
{
    m_window = new QDialog;
    m_window->setObjectName(QStringLiteral("QVSyncIPTCWindowController"));
    m_window->setWindowTitle(platform::localized("SyncIPTCTitle"));

    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    auto* message = new QLabel(platform::localized("SyncIPTCMessage"), m_window);
    message->setWordWrap(true);
    layout->addWidget(message);
    m_ratingBtn = new QCheckBox(platform::localized("SyncIPTCRating"), m_window);
    m_ratingBtn->setObjectName(QStringLiteral("ratingBtn"));
    m_tagsBtn = new QCheckBox(platform::localized("SyncIPTCTags"), m_window);
    m_tagsBtn->setObjectName(QStringLiteral("tagsBtn"));
    layout->addWidget(m_ratingBtn);
    layout->addWidget(m_tagsBtn);
    layout->addSpacing(6);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelBtn = new QPushButton(platform::localized("Cancel"), m_window);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    // Push buttons in a dialog are auto-default unless told otherwise; with the focus on Cancel,
    // Return would then press it instead of OK.
    cancelBtn->setAutoDefault(false);
    m_okBtn = new QPushButton(platform::localized("OK"), m_window);
    m_okBtn->setObjectName(QStringLiteral("okBtn"));
    m_okBtn->setDefault(true);
    for (QPushButton* button : {cancelBtn, m_okBtn}) {
        button->setMinimumWidth(88);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // Measured once the layout is complete. The width is at least 340 and the height stays that of
    // the hint: 300 by 180 becomes 340 by 180.
    m_window->setFixedSize(m_window->sizeHint().expandedTo(QSize(340, 0)));

    // A stored 2 ticks only the tags box; with nothing stored the default 3 ticks both.
    const qint64 stored = platform::UserDefaults::integerValue(kSyncTypesKey, qint64(defaultSyncTypes));
    m_ratingBtn->setChecked(stored & QVSyncTypeRating);
    m_tagsBtn->setChecked(stored & QVSyncTypeTags);
    m_okBtn->setEnabled(stored != 0);

    // The clicked signal does not fire for setChecked, so only a user's click stores a choice.
    connect(m_ratingBtn, &QCheckBox::clicked, this, &QVSyncIPTCWindowController::rating);
    connect(m_tagsBtn, &QCheckBox::clicked, this, &QVSyncIPTCWindowController::tags);
    connect(m_okBtn, &QPushButton::clicked, this, &QVSyncIPTCWindowController::ok);
    connect(cancelBtn, &QPushButton::clicked, this, &QVSyncIPTCWindowController::cancel);
}

QVSyncTypes QVSyncIPTCWindowController::syncTypes() const
{
    // Before the window is built the box pointers are null and the result is 0, whatever the
    // setting holds.
    QVSyncTypes types = 0;
    if (m_ratingBtn && m_ratingBtn->isChecked())
        types |= QVSyncTypeRating;
    if (m_tagsBtn && m_tagsBtn->isChecked())
        types |= QVSyncTypeTags;
    return types;
}

void QVSyncIPTCWindowController::storeSyncTypes()
{
    // Both boxes off stores 0, which differs from an absent setting: the next sheet opens with
    // both off and OK disabled.
    platform::UserDefaults::setObject(kSyncTypesKey, QVariant::fromValue<qint64>(qint64(syncTypes())));
    platform::UserDefaults::synchronize();
    if (m_okBtn)
        m_okBtn->setEnabled(syncTypes() != 0);
}

void QVSyncIPTCWindowController::rating() { storeSyncTypes(); }

void QVSyncIPTCWindowController::tags() { storeSyncTypes(); }

void QVSyncIPTCWindowController::ok() { QVSheet::qvEndSheet(m_window, QVSheet::ReturnOK); }

void QVSyncIPTCWindowController::cancel() { QVSheet::qvEndSheet(m_window, QVSheet::ReturnCancel); }
