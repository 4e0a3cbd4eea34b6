/*
 * Turns the build-time key macro into a std::string, a fresh copy per call.
 */
#include "Services/AnalyticsSigningKey.h"

std::string GetAnalyticsSigningKey()
{
    return QEL_ANALYTICS_SIGNING_KEY;
}
