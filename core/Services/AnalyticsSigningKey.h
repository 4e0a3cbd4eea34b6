#pragma once

// The key this build signs its analytics batches with: the build setting
// QEL_ANALYTICS_SIGNING_KEY, 64 hexadecimal characters (checked when the
// build is configured).

#include <string>

std::string GetAnalyticsSigningKey();
