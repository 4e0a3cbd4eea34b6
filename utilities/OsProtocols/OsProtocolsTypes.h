#pragma once

// Questions about URLs shared by the custom-protocol code and its neighbours.

#include "Utils/MatchPattern/url/GURL.h"

// Whether a valid URL's host is exactly "localhost" or "127.0.0.1". No other
// spelling or address of the loopback interface counts.
bool IsLocalhost(const GURL& url);
