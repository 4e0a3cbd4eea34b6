/*
 * Reads, without a lock, the flag the load raises on falling back.
 */
#include "CorvaneApp/CorvaneApp.h"

bool CorvaneApp::IsUsingFallbackVersion() const
{
    return m_usingFallback;
}
