#pragma once

// The manifest's "overrideConfigUrl": a manifest URL meant to replace the one
// being loaded. A value is accepted only when it is a text that normalises to
// a manifest URL other than the one being loaded (letter case ignored); an
// accepted value is recorded with its normalised URL and the install
// directory named after it. Anything else is logged and leaves the record
// empty.

#include <string>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/QelValue.h"

namespace QEL {

class OverrideConfigUrl {
public:
    // loadingUrl: the normalised URL of the manifest being loaded.
    void Parse(const Base::QelValue::Dict& manifest, const std::wstring& loadingUrl);

    bool HasOverride() const { return m_hasOverride; }
    const std::wstring& GetUrl() const { return m_url; }
    const Base::FilePath& GetAppDirectory() const { return m_appDirectory; }

private:
    bool m_hasOverride = false;
    Base::FilePath m_appDirectory;
    std::wstring m_url;
};

}  // namespace QEL
