/*
 * Reads the system clock afresh on each call, as local time.
 */
#include "common/Clock.h"

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}
