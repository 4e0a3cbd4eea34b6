/*
 * Returns random UUID text from a generator local to each call, so threads share none.
 */
#include "Utils/Base/Guid.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

std::string GenerateGuid()
{
    boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}
