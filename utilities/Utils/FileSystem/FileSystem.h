#pragma once

// The file system of this machine. Stateless: one object may be shared by
// several threads; operations on the same file are not coordinated here.
// Failures of the file utilities come back unchanged ("label: system
// message"); operations answering yes or no log only where stated.

#include "Utils/FileSystem/IFileSystem.h"

class FileSystem : public IFileSystem {
public:
    bool FileExists(const Base::FilePath& path) override;
    util::VoidOrError DeleteFile(const Base::FilePath& path) override;
    util::VoidOrError DeleteDirectory(const Base::FilePath& path) override;
    std::optional<int64_t> GetFileSize(const Base::FilePath& path) override;
    // Replaces the destination's content (creating it when missing); false
    // when either file cannot be opened, source and destination are the same
    // file, or reading, writing or closing fails.
    bool CopyFile(const Base::FilePath& from, const Base::FilePath& to) override;
    bool ReadFile(const Base::FilePath& path, std::wstring& output) override;
    // The error is the system's message when the file cannot be read.
    util::ValueOrError<std::wstring> ReadFile(const Base::FilePath& path) override;
    // The open mode follows the file-stream rules: out or out|trunc create or
    // empty the file, out|app appends, in|out writes over the start of an
    // existing file, in|out|trunc empties it, in|out|app appends; binary
    // changes nothing here and ate starts at the end. Any other combination,
    // and text with a character above U+00FF, answers false without touching
    // the file.
    bool WriteFile(const Base::FilePath& path, const std::wstring& text, int openMode) override;
    void GetAllDirectories(const Base::FilePath& path, std::vector<Base::FilePath>& output) override;
    void GetAllFiles(const Base::FilePath& path, std::vector<Base::FilePath>& output) override;
    // The empty text.
    std::wstring GetLauncherName() override;

    // Appends the folder's entries of the given Base::FileEnumerator kinds,
    // without recursion, in directory order; logs and appends nothing when
    // the path is not a folder.
    void GetAllEntries(const Base::FilePath& path, int fileType, std::vector<Base::FilePath>& output);

    // Copies the tree below `from` into `to` (made when missing), links as
    // links, never replacing an existing file. Single entries that fail are
    // logged and skipped; false only when `from` is not a folder or `to`
    // cannot be made.
    static bool CopyDirectoryRecursively(const Base::FilePath& from, const Base::FilePath& to);
    // True when `from` is a folder and `to` exists (of any kind) or has been
    // created; the reason for false is logged.
    static bool CheckCreateDestinationDirectory(const Base::FilePath& from, const Base::FilePath& to);
    // Makes the files below the folder writable and removes the folder with
    // everything in it, logging each failure. Links are removed, never
    // followed: what they point at keeps its permissions.
    static void DeleteReadOnlyDirAndFilesRecursively(const Base::FilePath& folder);
};

// The file system of working folders (staging, download and update folders)
// for the objects that remove them (Base::TempFileImpl): DeleteDirectory is
// Base::RemoveWorkingFolder, which gives the owner access to every folder
// inside back first. Stateless, as FileSystem.
class WorkingFolderFileSystem : public FileSystem {
public:
    util::VoidOrError DeleteDirectory(const Base::FilePath& path) override;
};
