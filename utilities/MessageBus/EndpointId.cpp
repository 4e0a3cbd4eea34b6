/*
 * Streams an endpoint's path, unchanged to narrow streams and converted from UTF-8 for wide ones.
 */
#include "MessageBus/EndpointId.h"

#include "Utils/Base/TextConversions.h"

std::ostream& operator<<(std::ostream& stream, const EndpointId& id)
{
    return stream << id.Get();
}

std::wostream& operator<<(std::wostream& stream, const EndpointId& id)
{
    return stream << base::UTF8ToWide(std::string_view(id.Get()));
}
