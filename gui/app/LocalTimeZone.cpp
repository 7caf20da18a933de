/*
 * On glibc, names the zone file in TZ and loads it at once; elsewhere does nothing.
 */
#include "gui/app/LocalTimeZone.h"

#include <cstdlib>
#include <ctime>

void LocalTimeZone::readZoneFileOnce()
{
#if defined(__GLIBC__)
    if (std::getenv("TZ") != nullptr)
        return;
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
#endif
}
