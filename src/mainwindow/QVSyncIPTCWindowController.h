#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QCheckBox;
class QDialog;
class QPushButton;

// What a synchronisation between the catalogue and the image files covers:
// a bit set of the star rating (1) and the tags (2).
using QVSyncTypes = quint64;
constexpr QVSyncTypes QVSyncTypeRating = 1;
constexpr QVSyncTypes QVSyncTypeTags = 2;

// The options sheet of the two synchronisations with the image files:
// check boxes for the rating and the tags, OK and Cancel. The choice is
// stored under "syncIPTCTypes" with every click of a box (whether the
// sheet is confirmed or not) and read when the sheet is made; OK is
// enabled only while a box is on. OK ends the sheet with -1002, Cancel
// (and Escape) with -1001; the chosen types are read from the boxes
// (syncTypes). Main thread only.
class QVSyncIPTCWindowController : public QObject {
    Q_OBJECT
public:
    // Absent setting: both.
    static constexpr QVSyncTypes defaultSyncTypes = QVSyncTypeRating | QVSyncTypeTags;

    explicit QVSyncIPTCWindowController(QObject* parent = nullptr);
    ~QVSyncIPTCWindowController() override;

    // The sheet, made (and set from the setting) on first use.
    QDialog* window();
    QPushButton* okBtn() { window(); return m_okBtn; }
    QCheckBox* ratingBtn() { window(); return m_ratingBtn; }
    QCheckBox* tagsBtn() { window(); return m_tagsBtn; }

    // 1 while the rating box is on, plus 2 while the tags box is.
    QVSyncTypes syncTypes() const;

    // The boxes' actions: the choice stored at once, OK following it.
    void rating();
    void tags();
    void ok();
    void cancel();

private:
    void windowDidLoad();
    void storeSyncTypes();

    QPointer<QDialog> m_window;
    QPushButton* m_okBtn = nullptr;
    QCheckBox* m_ratingBtn = nullptr;
    QCheckBox* m_tagsBtn = nullptr;
};
