#pragma once
// Helpers of the main window tests: photos pushed into a working tree
// grouped by folder (type 5) and rating (type 12), in memory, and the
// publication of that tree to a data source, waited for.

#include "support/TestSupport.h"

#include "model/QVGroupTreeBuilder.h"
#include "model/QVGroupTreeDataSource.h"
#include "model/QVModelServices.h"

#include <QObject>
#include <QStringList>

namespace mainwindowtest {

inline const QVariantList kGrouping{5, 12};

// With the model's hooks reset, loads the controller's window and shows it
// at 900 x 600.
template <typename Controller>
inline void showMainWindow(Controller& controller)
{
    QVModelServices::reset();
    controller.loadWindow();
    controller.window()->resize(900, 600);
    controller.showWindow();
}

// Photos named `names` in `folder` with `stars`.
inline void push(QVGroupItem::List& work, const QString& folder, int stars, const QStringList& names)
{
    static qint64 nextId = 1;
    for (const QString& name : names) {
        QVGroupTreeDataSource::PushArgs args;
        args.imageFileItem = QVImageFileItem::imageFileItemWithId(nextId++, 1, name, 1, 1);
        args.workGroupItemArray = &work;
        args.groupTypeArray = kGrouping;
        args.groupDataArray = {folder, qint64(stars)};
        args.groupOrderDict = {{"5", true}, {"12", true}};
        QVGroupTreeDataSource::pushImageFileItemToWorkGroupItemArray(args);
    }
}

// Publishes `work` to `source` as a scan pass does and waits until it is
// applied.
inline bool publishAndWait(QVGroupTreeDataSource& source, const QVGroupTreeDataSource::WorkArray& work)
{
    int applied = 0;
    const QMetaObject::Connection connection =
        QObject::connect(&source, &QVGroupTreeDataSource::groupItemArrayApplied, [&] { ++applied; });
    QVGroupTreeBuilder::publishWorkGroupItemArray(work, kGrouping, {}, &source);
    const bool done = larkspin::test::waitUntil([&] { return applied > 0; });
    QObject::disconnect(connection);
    return done;
}

// A scan pass of one folder of unrated photos named `names`, published to
// the controller's data source and waited for.
template <typename Controller>
inline bool publishFolder(Controller& controller, const QString& folder, const QStringList& names)
{
    QVGroupTreeDataSource* source = controller.groupTreeDataSource();
    const QVGroupTreeDataSource::WorkArray work = source->beginScanRequest(true);
    push(*work, folder, 0, names);
    return publishAndWait(*source, work);
}

// The display names of the rows below `parent`.
inline QStringList rowTitles(const QVGroupTreeDataSource& source, const QModelIndex& parent = QModelIndex())
{
    QStringList titles;
    for (int row = 0; row < source.rowCount(parent); ++row)
        titles << source.index(row, 0, parent).data().toString();
    return titles;
}

} // namespace mainwindowtest
