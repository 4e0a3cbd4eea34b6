/*
 * Puts Boost's flat and recursive directory iterators behind one pull loop that filters entries by
 * type. The constructor opens one of the two. Next then takes an entry through TakeCurrentEntry,
 * which also advances the iterator, and offers it to Wanted until one fits. All of them record
 * failures in error_, and Next tests it before each round, so a failure in any step ends the walk.
 */
#include "Utils/Base/FileEnumerator.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace Base {

namespace bfs = boost::filesystem;

FileEnumerator::FileEnumerator(const FilePath& root, bool recursive, int file_type) : file_type_(file_type)
{
    QEL_ASSERT_REPORT_IF_FALSE(!(recursive && (INCLUDE_DOT_DOT & file_type_)),
        "!(recursive && (INCLUDE_DOT_DOT & file_type_))", "Assertion failure");
    if (file_type_ & NAMES_ONLY) {
        QEL_ASSERT(!recursive);
        // Has to run before FILES and DIRECTORIES are added below, or it would trip on them.
        // NAMES_ONLY | FILES is 9, and 9 & ~12 leaves 1, so that mix is reported.
        QEL_ASSERT_REPORT_IF_FALSE((file_type_ & ~(NAMES_ONLY | INCLUDE_DOT_DOT)) == 0,
            "(file_type_ & ~(FileType::NAMES_ONLY | FileType::INCLUDE_DOT_DOT)) == 0", "Assertion failure");
        // With both type bits set, Wanted accepts an entry before it asks for its status.
        file_type_ |= FILES | DIRECTORIES;
    }
    if (recursive) {
        recursive_iterator_ = std::make_unique<bfs::recursive_directory_iterator>(root.AsBoostPath(), error_);
    } else {
        directory_iterator_ = std::make_unique<bfs::directory_iterator>(root.AsBoostPath(), error_);
    }
    if (error_) {
        QEL_LOG(ERROR, "FILE_ENUMERATOR")
            << "Failed to create directory iterator for path: '" << root << "' with error code: '" << error_ << "'";
    }
}

FileEnumerator::~FileEnumerator() = default;

FilePath FileEnumerator::Next()
{
    while (!error_) {
        const FilePath path = TakeCurrentEntry();
        if (path.empty()) {
            return path;
        }
        const std::string name = path.BaseName().value();
        if (name == "." || (name == ".." && !(file_type_ & INCLUDE_DOT_DOT))) {
            continue;
        }
        // When the status check fails, Wanted returns false with error_ set, so the loop ends and
        // the empty path is returned.
        if (Wanted(path)) {
            return path;
        }
    }
    return FilePath();
}

int FileEnumerator::GetError() const
{
    return error_ ? -1 : 0;
}

FilePath FileEnumerator::TakeCurrentEntry()
{
    FilePath path;
    if (directory_iterator_) {
        if (*directory_iterator_ == bfs::directory_iterator()) {
            return path;
        }
        // The path is copied first because increment moves the iterator off this entry.
        path = FilePath::FromBoostPath((*directory_iterator_)->path());
        directory_iterator_->increment(error_);
    } else if (recursive_iterator_) {
        if (*recursive_iterator_ == bfs::recursive_directory_iterator()) {
            return path;
        }
        path = FilePath::FromBoostPath((*recursive_iterator_)->path());
        recursive_iterator_->increment(error_);
    } else {
        QEL_ASSERT(recursive_iterator_.get());
        return path;
    }
    // The entry already copied is dropped when the step past it fails, so a recursive walk does
    // not yield a folder it cannot open.
    if (error_) {
        QEL_LOG(ERROR, "FILE_ENUMERATOR") << "Failed to move on after '" << path << "': " << error_.message();
        return FilePath();
    }
    return path;
}

bool FileEnumerator::Wanted(const FilePath& path)
{
    if ((file_type_ & FILES) && (file_type_ & DIRECTORIES)) {
        return true;
    }
    // status follows links, so a link to a folder counts as a folder here.
    const bfs::file_status status = bfs::status(path.AsBoostPath(), error_);
    // A dangling link, or an entry removed since it was listed, is no failure: the error is
    // cleared and the entry falls through to the FILES test at the end.
    if (status.type() == bfs::file_not_found) {
        error_.clear();
    }
    if (error_) {
        QEL_LOG(ERROR, "FILE_ENUMERATOR")
            << "Failed to check if path '" << path << "' is directory: " << error_.message();
        return false;
    }
    if (status.type() == bfs::directory_file) {
        return (file_type_ & DIRECTORIES) != 0;
    }
    return (file_type_ & FILES) != 0;
}

}  // namespace Base
