/*
 * Compares two values by the variant's own equality, which recurses through nested containers.
 */
#include "Utils/Base/Json/JsonValue.h"

namespace Json {

bool Value::operator==(const Value& other) const
{
    return m_data == other.m_data;
}

}  // namespace Json
