/*
 * Trims glibc's heap, keeping no spare space at its top.
 */
#include "platform/Process/FreeMemory.h"

#include <malloc.h>

namespace Platform {

void ReturnFreedMemory()
{
    malloc_trim(0);
}

}  // namespace Platform
