#pragma once

#include "mainwindow/QVMenuValidationState.h"

#include <QString>

#include <optional>

class QAction;
class QWidget;

// The one place where the main window's menu items and toolbar items are
// enabled, titled and checked, from what a QVMenuValidationState answers.
// Validation only reads: it changes nothing but the items' enabled states,
// titles, check marks and toolbar images.
//
// Menu items are matched by their command (the action's object name); the
// first row of the table that names it decides, and a command no row names
// is enabled with its title and mark untouched. A command that is not
// bound yet stays disabled whatever its row says.
//
// Toolbar items run three passes a validation: what each needs of the
// selection (0 nothing, 1 one representative photo, 2 every selected photo
// of the open groups), the snapshot of that selection (read once), each
// item, then the snapshot's release. Main thread only.
class QVMenuValidation {
public:
    explicit QVMenuValidation(const QVMenuValidationState& state) : m_state(state) {}

    // The answer of the table for a command.
    struct Answer {
        bool enabled = true;
        // The localisation key of the item's new title.
        std::optional<QString> titleKey;
        std::optional<bool> checked;
    };
    Answer validateCommand(const QString& command) const;
    // Applies the answer's title and check mark to the item and answers its
    // enabled state (also for a command not bound: disabled).
    bool validateMenuItem(QAction* item) const;

    // ---- Toolbar ------------------------------------------------------------------------
    // The command of a toolbar item: its "command" property, else the one
    // of its identifier; "" for none.
    static QString toolbarCommand(const QAction* item);
    int toolbarItemSelectStatus(const QAction* item) const;
    void beginValidateToolbarItem(int selectionStatus);
    // The item's enabled state; its view's segments and images follow.
    bool validateToolbarItem(QAction* item, QWidget* view) const;
    void endValidateToolbarItem() { m_selectedFileArray.reset(); }
    // The snapshot between begin and end (none otherwise).
    const std::optional<QVGroupItem::ImageList>& selectedFileArray() const { return m_selectedFileArray; }

    // The name of the image a toolbar item or its view shows (the
    // "imageName" property), for the items whose image follows the state.
    static QString imageName(const QObject* itemOrView);

private:
    const QVMenuValidationState& m_state;
    std::optional<QVGroupItem::ImageList> m_selectedFileArray;
};
