/*
 * Turns the results of Platform::Zip into a plain bool and DEBUG records. Nothing is kept between
 * calls, and paths and rules are passed straight on, so the limits are applied below this layer.
 */
#include "Utils/Compression/Compression.h"

#include "Utils/Log/QelLog.h"

namespace Utils::Compression {

bool IsZip(const Base::FilePath& file)
{
    QEL_LOG(DEBUG, "INFO") << "Assuming " << file << " is a zip.";
    return true;
}

bool ExtractZip(const Base::FilePath& archive, const Base::FilePath& destination,
    const Platform::Zip::ExtractRules& rules, std::string* why)
{
    const auto extracted = Platform::Zip::Extract(archive.value(), destination.value(), rules);
    if (extracted.has_value()) {
        return true;
    }
    const Platform::Zip::Error& error = extracted.get_error();
    QEL_LOG(DEBUG, "INFO") << "Unzip error: " << static_cast<int>(error.code) << ". " << error.message;
    // Written on failure only: after a success the caller's text still holds what it held before.
    if (why != nullptr) {
        *why = error.message;
    }
    return false;
}

bool CompressToZip(const Base::FilePath& folder, const Base::FilePath& archive)
{
    const auto packed = Platform::Zip::Pack(folder.value(), archive.value());
    if (packed.has_value()) {
        return true;
    }
    QEL_LOG(DEBUG, "INFO") << "Zip error";
    QEL_LOG(DEBUG, "INFO") << packed.get_error().message;
    return false;
}

}  // namespace Utils::Compression
