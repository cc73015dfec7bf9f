/*
 * Compares the committed name with the photo's own and, when they differ, reports both names in an
 * alert; no file is touched.
 */
#include "mainwindow/QVRenameRefusal.h"

#include "core/QVUtilities.h"
#include "model/QVImageFileItem.h"
#include "platform/Localized.h"

bool QVRenameRefusal::refuse(QWidget* window, const QVariant& contextObj, const QString& text)
{
    const QVImageFileItem::Ptr photo = contextObj.value<QVImageFileItem::Ptr>();
    // A variant that holds no photo is treated like an empty name.
    if (!photo || text.isEmpty() || text.compare(photo->fileName(), Qt::CaseInsensitive) == 0)
        return false;
    const QString message = platform::localized("RenameNotAvailable").arg(photo->fileName(), text);
    QVUtilities::showAlertWithErrorArray(std::make_shared<QStringList>(QStringList{message}), window);
    return true;
}
