#pragma once

// With TZ unset, glibc checks /etc/localtime again at every local-time
// conversion (a stat per call, millions in the load of a long record). Naming
// the zone file in TZ makes it read the file once, so a change of the
// machine's time zone is seen at the next start of the program.
namespace LocalTimeZone
{
// Sets TZ to ":/etc/localtime" when it is unset, and leaves a TZ the user
// set (also an empty one) alone. Call it first in main, before any thread
// starts: setenv is not safe beside threads reading the environment.
void readZoneFileOnce();
} // namespace LocalTimeZone
