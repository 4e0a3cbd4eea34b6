/*
 * Registers the environment with GoogleTest during static initialisation, before main runs.
 */
#include "ProxyFreeEnvironment.h"

namespace TestSupport {

namespace {

const testing::Environment* const g_registration = testing::AddGlobalTestEnvironment(new ProxyFreeEnvironment);

}  // namespace

}  // namespace TestSupport
