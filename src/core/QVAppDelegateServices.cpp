#include "core/QVAppDelegateServices.h"

#include "core/QVAppDelegateStandIns.h"

QVAppDelegateServices& QVAppDelegateServices::registered()
{
    static QVAppDelegateServices services = QVAppDelegateStandIns::services();
    return services;
}
