/*
 * Turns the current "app.log" into a zip archive and prepares what is uploaded from it.
 * ArchiveAndZipAppLog copies the log into a working folder, zips that folder and hands back the
 * paths and the zip's bytes. SetLogManagerUploadInfo takes those results, so it may run only after
 * archiving has succeeded. It works from the bytes in memory, encrypting them through
 * EncryptString when a key is configured, which is why the plain zip can be deleted before the
 * upload. A false return from either means there is nothing fit to upload.
 */
#include "CorvaneApp/CorvaneAppLog.h"

#include <exception>
#include <fstream>
#include <iterator>

#include "CorvaneApp/AppLogCrypto.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Common/Common.h"
#include "Utils/Common/TimeUtils.h"
#include "Utils/Compression/Compression.h"
#include "Utils/Log/QelLog.h"

namespace {

// Matches the format of the start stamp set at registration, so both halves of an archive name
// look alike. It has no colons, which Windows forbids in file names.
constexpr char kStampFormat[] = "[%Y-%m-%d]-[%H-%M-%S]";

std::string ReadBytes(const Base::FilePath& path)
{
    // Text mode would alter line endings on Windows and corrupt the zip's bytes.
    std::ifstream file(path.value(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const Base::FilePath& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before anything zips it. Truncation discards content left from an earlier run.
    std::ofstream(path.value(), std::ios::binary | std::ios::trunc) << bytes;
}

// The archive folder's entry named after the working folder with the suffix.
Base::FilePath BesideWorkingFolder(const Base::FilePath& workingFolder, const std::string& suffix)
{
    // For a working folder "S_E", the suffixes used here give "S_E.zip" and "S_E_encrypted.zip" in
    // the archive folder.
    return workingFolder.DirName().Append(workingFolder.BaseName().value() + suffix);
}

}  // namespace

bool CorvaneAppLog::ArchiveAndZipAppLog(Base::FilePath& archivePath, Base::FilePath& workingFolder,
    Base::FilePath& archiveFolder, std::string& archiveBytes)
{
    // Start stamp S and the present time E give "S_E", so archives of one run share their first
    // half.
    const std::string archiveName =
        m_logStartStamp + "_" + Utils::Common::TimeUtils::FormatCurrentTime(kStampFormat, false);
    archiveFolder = m_app.GetAppInstallDirectory().Append("archive");
    workingFolder = archiveFolder.Append(archiveName);
    std::wstring error;
    if (!Utils::Common::CreateDirectoryIfNeeded(workingFolder, &error)) {
        return false;
    }

    const Base::FilePath source = m_app.GetAppInstallDirectory().Append("app.log");
    const Base::FilePath target = workingFolder.Append("app.log");
    if (!Base::PathExists(source)) {
        return false;
    }
    // A folder left over under the same name is accepted by the creation step above, so an earlier
    // copy could still be in it; it is not overwritten.
    if (Base::PathExists(target)) {
        QEL_LOG(ERROR, "CORVANE_APP") << LogPrefix() << "Failed when copying from '" << source << "' to '" << target
                                      << "': the destination already exists";
        return false;
    }
    // Copied rather than moved, so the logger can go on writing to "app.log" when a log is sent in
    // the middle of a run.
    const util::VoidOrError copied = Base::CopyFile(source, target);
    if (copied.has_error()) {
        QEL_LOG(ERROR, "CORVANE_APP") << LogPrefix() << "Failed when copying from '" << source << "' to '" << target
                                      << "': " << copied.get_error();
        return false;
    }

    // The zip lies beside the working folder, not in it, so it doesn't become part of its own
    // content and survives the folder's removal.
    archivePath = BesideWorkingFolder(workingFolder, ".zip");
    const bool zipped = Utils::Compression::CompressToZip(workingFolder, archivePath);
    // Removed before the zip result is checked, so the unzipped copy goes on success and failure
    // alike. A failed removal is logged but doesn't fail the archiving.
    const util::VoidOrError removed = Base::DeletePathRecursively(workingFolder);
    if (removed.has_error()) {
        QEL_LOG(ERROR, "CORVANE_APP") << LogPrefix() << "Failed to remove the unzipped old logs file '" << workingFolder
                                      << "': " << removed.get_error();
    }
    if (!zipped) {
        QEL_LOG(ERROR, "CORVANE_APP") << LogPrefix() << "Failed to zip the app log into '" << archivePath << "'";
        return false;
    }
    archiveBytes = ReadBytes(archivePath);
    return true;
}

bool CorvaneAppLog::SetLogManagerUploadInfo(const Base::FilePath& archivePath, const Base::FilePath& workingFolder,
    const std::string& archiveBytes, const std::wstring& reason, LogManagerUploadInfo& info)
{
    const std::string key = WideToUTF8(m_app.GetAppConfig()->GetLogManagementEncryptionKey());
    // Without a key the zip is sent as it is, and the local encryption setting isn't consulted.
    if (key.empty()) {
        info.content = archiveBytes;
        info.encrypted = false;
    } else {
        EncryptStringResult result = EncryptString(archiveBytes, key);
        if (!result.success) {
            QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Couldn't encrypt the string.";
            return false;
        }
        info.content = std::move(result.ciphertext);
        info.encrypted = true;
        info.encryptedAesKey = std::move(result.encryptedAesKey);
        info.encryptedAesIv = std::move(result.encryptedAesIv);

        if (m_app.GetAppConfig()->GetEnableLocalAppLogEncryption()) {
            const Base::FilePath temporary = m_app.GetAppInstallDirectory().Append("local_encryption_temp");
            std::wstring error;
            if (!Utils::Common::CreateDirectoryIfNeeded(temporary, &error)) {
                QEL_LOG(ERROR, "VERBOSE") << LogPrefix() << "Couldn't create temp folder for local encryption";
                return false;
            }
            // The same ciphertext, key and IV as in the upload are stored together, since
            // decrypting needs all three and the holder of the private RSA key.
            WriteBytes(temporary.Append("ciphertext.aes"), info.content);
            WriteBytes(temporary.Append("aes_key.rsa"), info.encryptedAesKey);
            WriteBytes(temporary.Append("aes_iv.rsa"), info.encryptedAesIv);
            const Base::FilePath encryptedCopy = BesideWorkingFolder(workingFolder, "_encrypted.zip");
            const bool zipped = Utils::Compression::CompressToZip(temporary, encryptedCopy);
            // As with the working folder, cleanup comes before the result is checked, so a failed
            // zip leaves no parts behind.
            const util::VoidOrError removed = Base::DeletePathRecursively(temporary);
            if (removed.has_error()) {
                QEL_LOG(ERROR, "CORVANE_APP") << LogPrefix() << "Failed to remove the local encryption directory '"
                                              << temporary << "': " << removed.get_error();
            }
            if (!zipped) {
                QEL_LOG(ERROR, "CORVANE_APP")
                    << LogPrefix() << "Failed to zip the encrypted app log into '" << encryptedCopy << "'";
                return false;
            }
            // The log stays on disk only encrypted.
            const util::VoidOrError plainRemoved = Base::DeleteFile(archivePath);
            // Reached only once the encrypted zip exists, so a failure before this point never
            // costs the plain archive. If the plain one can't be deleted, the call fails and info
            // must not be uploaded.
            if (plainRemoved.has_error()) {
                QEL_LOG(ERROR, "CORVANE_APP") << LogPrefix() << "Failed to remove the plain app log archive '"
                                              << archivePath << "': " << plainRemoved.get_error();
                return false;
            }
            QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Wrote encrypted logs to " << encryptedCopy;
        }
    }
    // With local encryption the file at this path is already gone; the path then serves as a name
    // and can't be opened.
    info.filePath = archivePath;
    if (!reason.empty()) {
        info.closeReason = WideToUTF8(reason);
    }
    return true;
}

// RSA can take only short input: with OAEP and SHA-1, a 2048-bit key allows 256 - 42 = 214 bytes.
// The 32-byte key and 16-byte IV fit, an archive generally doesn't, so AES encrypts the archive
// and RSA only those two.
CorvaneAppLog::EncryptStringResult CorvaneAppLog::EncryptString(
    const std::string& plain, const std::string& publicKey) const
{
    EncryptStringResult result;
    try {
        // 32 bytes make the 256-bit key, and 16 bytes match the AES block size that CBC requires
        // of its IV. Both are drawn anew on each call, so no two uploads share them.
        const std::string key = AppLogCrypto::GenerateRandomBytes(32);
        const std::string iv = AppLogCrypto::GenerateRandomBytes(16);
        result.ciphertext = AppLogCrypto::AesCbcEncrypt(plain, iv, key);
        result.encryptedAesIv = AppLogCrypto::RsaOaepSha1Encrypt(iv, publicKey);
        result.encryptedAesKey = AppLogCrypto::RsaOaepSha1Encrypt(key, publicKey);
        // Set last, so it is true only when all the steps before it went through without throwing.
        result.success = true;
    } catch (const std::exception&) {
        QEL_LOG(ERROR, "VERBOSE") << LogPrefix() << "Encrypt string error";
        // A new, empty result drops whatever was filled in before the exception, so no ciphertext
        // is returned without its key.
        return EncryptStringResult();
    }
    return result;
}
