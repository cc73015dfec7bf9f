/*
 * Builds the process-wide service set on the first call, the core's part before the scan layer's,
 * and returns that same set by reference afterwards.
 */
#include "core/QVAppDelegateServices.h"

#include "core/QVAppDelegateStandIns.h"
#include "scan/QVScanServices.h"

QVAppDelegateServices& QVAppDelegateServices::registered()
{
    static QVAppDelegateServices services = [] {
        QVAppDelegateServices made = QVAppDelegateStandIns::services();
        QVScanServices::install(made);
        return made;
    }();
    return services;
}
