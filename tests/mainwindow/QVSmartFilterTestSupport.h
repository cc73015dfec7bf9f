/*
 * Support for tests of the smart filter sheet: it builds saved-filter records, reads them back as
 * predicate text, and drives the sheet on a real main window. A test normally stores records with
 * save(), opens the sheet through openNew() or openEdit(), works on the rule editor, then compares
 * saved(), outline() and codes. The clock is process-wide state, set before each test and reset
 * after it.
 */
#pragma once

#include "model/QVRuleEditorTestSupport.h"

#include "core/QVAppDelegate.h"
#include "mainwindow/QVMainWindowServices.h"
#include "mainwindow/QVSmartFilterPredicateWindowController.h"
#include "model/QVPredicateCompareAgent.h"
#include "platform/PredicateArchive.h"
#include "platform/UserDefaults.h"

#include <QTimeZone>
#include <QWidget>

#include <memory>

namespace smartfiltertest {

namespace UD = platform::UserDefaults;

inline QVariantMap record(const QString& name, bool isSelected, const QString& format)
{
    return {{"name", name},
            {"isSelected", isSelected},
            {"predicate", platform::PredicateArchive::archivedData(platform::Predicate::predicateWithFormat(format))}};
}

// Reverses record(): the archived bytes become a predicate again, so tests compare format text
// rather than bytes. A null predicate gives a null string.
inline QString storedFormat(const QVariant& record)
{
    const platform::PredicatePtr predicate =
        platform::PredicateArchive::unarchivedPredicate(record.toMap().value("predicate").toByteArray());
    return predicate ? predicate->predicateFormat() : QString();
}

// An application delegate with the given saved filters, a main window to
// put the sheet on, and a clock standing still at 2025-03-10 14:30.
struct SheetFixture : testing::Test {
    void SetUp() override
    {
        // Cleared before the delegate is built, so filters stored by an earlier test are gone by
        // then.
        UD::remove("SmartFilters");
        UD::synchronize();
        QVPredicateCompareAgent::setDefaultClock(QVPredicateCompareAgent::Clock::fixed(
            QDateTime(QDate(2025, 3, 10), QTime(14, 30)), QTimeZone::systemTimeZone()));
        mainWindow.resize(1000, 700);
        mainWindow.show();
        QVAppDelegateServices services;
        QVMainWindowServices::install(services);
        delegate = std::make_unique<QVAppDelegate>(services);
        controller = delegate->smartFilterWindowController();
    }
    void TearDown() override { QVPredicateCompareAgent::resetDefaultClock(); }

    // Writes the records both to the delegate and to the user defaults, so the two agree.
    void save(const QVariantList& records)
    {
        delegate->setSmartFilterPredicateArray(records);
        UD::setObject("SmartFilters", records);
    }
    QVariantList saved() const { return delegate->smartFilterPredicateArray(); }

    void openNew()
    {
        controller->beginNewSmartFilter(&mainWindow, [this](qint64 code) { codes.append(code); });
    }
    bool openEdit(const QString& name)
    {
        return controller->beginEditSmartFilter(&mainWindow, name, [this](qint64 code) { codes.append(code); });
    }
    QVRuleEditor& editor() const { return *controller->ruleEditor(); }
    bool sheetIsOpen() { return QVSheet::currentSheet(&mainWindow) == controller->window(); }

    // Each row as "depth:texts shown".
    QStringList outline() const
    {
        // A row at depth 1 showing "Name" and "contains" becomes "1:Name|contains".
        QStringList rows;
        for (qint64 row = 0; row < editor().numberOfRows(); ++row)
            rows.append(QString::number(editor().model().rowAtIndex(row).depth) + u':'
                        + ruleeditortest::shownTexts(editor(), row).join(u'|'));
        return rows;
    }

    QWidget mainWindow;
    // Declared after mainWindow, hence destroyed before it.
    std::unique_ptr<QVAppDelegate> delegate;
    QVSmartFilterPredicateWindowController* controller = nullptr;
    // Completion codes of the sheets opened by this fixture, in order of arrival.
    QList<qint64> codes;
};

} // namespace smartfiltertest
