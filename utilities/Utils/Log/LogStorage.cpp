// The logging library's process-wide storage, defined exactly once.
#include <easylogging++.h>

INITIALIZE_EASYLOGGINGPP
