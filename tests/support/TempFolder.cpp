/*
 * Makes a uniquely named folder with mkdtemp and deletes its whole tree at the end.
 */
#include "TempFolder.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace TestSupport {

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("TempFolder: cannot create a folder like " + pattern);
    }
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    // With an error_code, a failed removal does not throw from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace TestSupport
