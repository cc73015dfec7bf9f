/*
 * Builds a small settings dialog on demand and keeps its controls in step with the stored
 * settings. The accessors go through window(), which runs loadWindow() while no dialog exists; the
 * controls are children of the dialog, so their raw pointers hold just as long as m_window does,
 * and the refresh methods test m_window first. Values flow from the settings into the controls in
 * updateControl(), and from a click back through a handler that stores, synchronizes and, for the
 * IPTC switch and the editor, informs the application delegate.
 */
#include "mainwindow/QVPreferencesWindowController.h"

#include "core/QVAppDelegate.h"
#include "core/QVUtilities.h"
#include "mainwindow/QVOpenWithCommands.h"
#include "platform/DesktopApplications.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

namespace UD = platform::UserDefaults;
using platform::DesktopApplication;
using platform::DesktopApplications;

const QString kIgnoreTrashAlert = QStringLiteral("IgnoreTrashAlert");
const QString kDontAutoSyncIPTC = QStringLiteral("dontAutoSyncIPTC");
const QString kExternalEditor = QStringLiteral("ExternalEditor");

// The editor of the setting when it is a valid one with a title and an icon.
std::optional<DesktopApplication> currentEditor(const DesktopApplications& applications)
{
    // A stored path that yields no application, or one without a title or an icon, counts as no
    // editor: the button stays blank and the menu gets no entry at its top.
    std::optional<DesktopApplication> editor = applications.otherApplicationAtPath(UD::stringValue(kExternalEditor));
    if (!editor || QVOpenWithCommands::applicationTitle(*editor).isEmpty()
        || QVOpenWithCommands::applicationIcon(*editor).isNull())
        return std::nullopt;
    return editor;
}

} // namespace

QVPreferencesWindowController::QVPreferencesWindowController(QWidget* parent) : m_parent(parent) {}

// A parent may have deleted the dialog already; the QPointer is then null and the delete does
// nothing.
QVPreferencesWindowController::~QVPreferencesWindowController() { delete m_window.data(); }

QDialog* QVPreferencesWindowController::window()
{
    // Also true once a parent has taken the dialog down with it; a new dialog and new controls are
    // made then.
    if (!m_window)
        loadWindow();
    return m_window;
}

QCheckBox* QVPreferencesWindowController::trashWarningCheckbox()
{
    window();
    return m_trashWarningCheckbox;
}

QCheckBox* QVPreferencesWindowController::syncIPTCCheckbox()
{
    window();
    return m_syncIPTCCheckbox;
}

QPushButton* QVPreferencesWindowController::externalEditorPopUpBtn()
{
    window();
    return m_externalEditorPopUpBtn;
}

QMenu* QVPreferencesWindowController::externalEditorMenu()
{
    window();
    return m_externalEditorMenu;
}

void QVPreferencesWindowController::loadWindow()
{
    m_window = new QDialog(m_parent);
    m_window->setObjectName(QStringLiteral("QVPreferencesWindowController"));
    m_window->setWindowTitle(platform::localized("PreferencesTitle"));
    m_window->setModal(false);

    m_trashWarningCheckbox = new QCheckBox(platform::localized("PreferencesTrashWarning"), m_window);
    m_trashWarningCheckbox->setObjectName(QStringLiteral("trashWarningCheckbox"));
    m_syncIPTCCheckbox = new QCheckBox(platform::localized("PreferencesSyncIPTC"), m_window);
    m_syncIPTCCheckbox->setObjectName(QStringLiteral("syncIPTCCheckbox"));
    m_externalEditorPopUpBtn = new QPushButton(m_window);
    m_externalEditorPopUpBtn->setObjectName(QStringLiteral("externalEditorPopUpBtn"));
    m_externalEditorPopUpBtn->setMinimumWidth(220);
    m_externalEditorMenu = new QMenu(m_externalEditorPopUpBtn);
    m_externalEditorMenu->setObjectName(QStringLiteral("externalEditorMenu"));
    m_externalEditorPopUpBtn->setMenu(m_externalEditorMenu);

    auto* layout = new QVBoxLayout(m_window);
    layout->addWidget(m_trashWarningCheckbox);
    layout->addWidget(m_syncIPTCCheckbox);
    auto* form = new QFormLayout;
    form->addRow(platform::localized("PreferencesExternalEditor"), m_externalEditorPopUpBtn);
    layout->addLayout(form);
    layout->addStretch();

    // Only the user's clicks write the settings.
    connect(m_trashWarningCheckbox, &QCheckBox::clicked, this, &QVPreferencesWindowController::trashWarningCheckboxClicked);
    connect(m_syncIPTCCheckbox, &QCheckBox::clicked, this, &QVPreferencesWindowController::syncIPTCCheckboxClicked);
    connect(m_externalEditorMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_externalEditorMenu); });
    // Comes last, because updateControl() touches the checkboxes and the button, and returns at
    // once while m_window is unset.
    windowDidLoad();
}

void QVPreferencesWindowController::windowDidLoad() { updateControl(); }

void QVPreferencesWindowController::showWindow()
{
    // Does nothing before the first use; window() then builds the dialog, and loadWindow() does
    // the refresh through windowDidLoad(). For an existing dialog this call is the refresh.
    updateControl();
    QDialog* dialog = window();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void QVPreferencesWindowController::updateControl()
{
    if (!m_window)
        return;
    // The keys say "don't" while the boxes say "do". A key that was never stored reads as false,
    // so its box starts ticked; a stored true unticks it.
    m_trashWarningCheckbox->setChecked(!UD::boolValue(kIgnoreTrashAlert, false));
    m_syncIPTCCheckbox->setChecked(!UD::boolValue(kDontAutoSyncIPTC, false));
    updateExternalEditor();
}

void QVPreferencesWindowController::trashWarningCheckboxClicked()
{
    // Inverted on the way back as well: unticking the box stores true.
    UD::setObject(kIgnoreTrashAlert, !m_trashWarningCheckbox->isChecked());
    UD::synchronize();
}

void QVPreferencesWindowController::syncIPTCCheckboxClicked()
{
    const bool dontSync = !m_syncIPTCCheckbox->isChecked();
    UD::setObject(kDontAutoSyncIPTC, dontSync);
    UD::synchronize();
    // The running program learns the new value from this call, in the same inverted sense as the
    // key; without a delegate just the setting is written.
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        delegate->setDontAutoSyncIPTC(dontSync);
}

void QVPreferencesWindowController::updateExternalEditor()
{
    if (!m_window)
        return;
    // Emptied along with the button and left empty until aboutToShow fills it again, so no entries
    // of a former editor linger.
    m_externalEditorMenu->clear();
    m_externalEditorPopUpBtn->setText(QString());
    m_externalEditorPopUpBtn->setIcon(QIcon());
    if (const auto editor = currentEditor(DesktopApplications())) {
        m_externalEditorPopUpBtn->setText(QVOpenWithCommands::menuText(QVOpenWithCommands::applicationTitle(*editor)));
        m_externalEditorPopUpBtn->setIcon(QVOpenWithCommands::applicationIcon(*editor));
    }
}

void QVPreferencesWindowController::menuNeedsUpdate(QMenu* menu)
{
    // The window test comes first, since the menu pointer means nothing once the dialog is gone.
    if (!m_window || menu != m_externalEditorMenu)
        return;
    menu->clear();
    auto addEditor = [this, menu](const DesktopApplication& application) {
        QAction* item = menu->addAction(QVOpenWithCommands::applicationIcon(application),
                                        QVOpenWithCommands::menuText(QVOpenWithCommands::applicationTitle(application)));
        item->setObjectName(QStringLiteral("chooseExternalEditor"));
        // The path travels in the item's data, where chooseExternalEditor() reads it back.
        item->setData(application.path());
        connect(item, &QAction::triggered, this, [this, item] { chooseExternalEditor(item); });
    };
    const DesktopApplications applications;
    const std::optional<DesktopApplication> editor = currentEditor(applications);
    if (editor) {
        addEditor(*editor);
        menu->addSeparator();
    }
    QList<DesktopApplication> candidates =
        applications.applicationsForMimeType(QString::fromLatin1(kEditorMimeType));
    // Sorted by name without regard to case. With B as the editor and c, B, a as candidates, the
    // menu reads B, separator, a, c, separator, Other...
    std::sort(candidates.begin(), candidates.end(), [](const DesktopApplication& a, const DesktopApplication& b) {
        return QString::compare(a.name(), b.name(), Qt::CaseInsensitive) < 0;
    });
    bool added = false;
    for (const DesktopApplication& candidate : candidates) {
        // The editor already stands at the top. The paths go through comparePath() instead of a
        // plain string comparison.
        if (editor && QVUtilities::comparePath(candidate.path(), editor->path()) == QVPathRelationSame)
            continue;
        if (DesktopApplications::isThisProgram(candidate) || QVOpenWithCommands::applicationTitle(candidate).isEmpty())
            continue;
        addEditor(candidate);
        added = true;
    }
    // Without an added candidate there is nothing to divide off: the editor's own separator
    // already precedes Other..., or the menu is still empty.
    if (added)
        menu->addSeparator();
    // Reached with an empty menu just when there is neither an editor nor a usable candidate. The
    // entry is disabled, so it can't be chosen.
    if (menu->isEmpty()) {
        menu->addAction(platform::formatString(QStringLiteral("<%@>"), {platform::localized("None")}))->setEnabled(false);
        menu->addSeparator();
    }
    QAction* other = menu->addAction(platform::formatString(QStringLiteral("%@..."), {platform::localized("Other")}));
    other->setObjectName(QStringLiteral("chooseOtherEditor"));
    connect(other, &QAction::triggered, this, &QVPreferencesWindowController::chooseOtherEditor);
}

void QVPreferencesWindowController::setExternalEditor(const QString& path)
{
    // Stored before the refresh, because updateExternalEditor() reads the editor back from the
    // settings; the delegate's menu is updated after that for the same new value.
    UD::setObject(kExternalEditor, path);
    UD::synchronize();
    updateExternalEditor();
    if (QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate())
        delegate->updateOpenWithExternalEditorMenu();
}

void QVPreferencesWindowController::chooseExternalEditor(QAction* item)
{
    // Taken out as a copy first: setExternalEditor() clears the menu that owns the item.
    const QString path = item ? item->data().toString() : QString();
    if (!path.isEmpty())
        setExternalEditor(path);
}

void QVPreferencesWindowController::chooseOtherEditor()
{
    // The panel's answer comes through a callback, which must not touch the controller if that was
    // destroyed in the meantime.
    const QPointer<QVPreferencesWindowController> self(this);
    QVOpenWithCommands::runApplicationPanel(
        window(), platform::localized("ChooseApplicationForExternalEditor"), [self](const std::optional<QString>& chosen) {
            if (!self)
                return;
            // Only another application becomes the editor; this program, or
            // a file that is no application, leaves the setting as it was.
            if (chosen && DesktopApplications().otherApplicationAtPath(*chosen))
                self->setExternalEditor(*chosen);
            else
                self->updateExternalEditor();
        });
}
