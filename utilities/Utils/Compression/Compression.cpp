#include "Utils/Compression/Compression.h"

#include "platform/Zip/Zip.h"
#include "Utils/Log/QelLog.h"

namespace Utils::Compression {

bool IsZip(const Base::FilePath& file)
{
    QEL_LOG(DEBUG, "INFO") << "Assuming " << file << " is a zip.";
    return true;
}

bool ExtractZip(const Base::FilePath& archive, const Base::FilePath& destination)
{
    Platform::Zip::Error error;
    if (Platform::Zip::Extract(archive.value(), destination.value(), &error)) {
        return true;
    }
    QEL_LOG(DEBUG, "INFO") << "Unzip error: " << static_cast<int>(error.code) << ". " << error.message;
    return false;
}

bool CompressToZip(const Base::FilePath& folder, const Base::FilePath& archive)
{
    Platform::Zip::Error error;
    if (Platform::Zip::Pack(folder.value(), archive.value(), &error)) {
        return true;
    }
    QEL_LOG(DEBUG, "INFO") << "Zip error: " << error.message;
    return false;
}

}  // namespace Utils::Compression
