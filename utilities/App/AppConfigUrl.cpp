#include "App/AppConfigUrl.h"

#include "Utils/Base/Hash.h"
#include "Utils/Base/StringUtil.h"

namespace QEL {

std::string HashAppConfigUrl(const std::wstring& url)
{
    return Sha256().HashToHex(WideToUTF8(url));
}

std::wstring HashAppConfigUrlWide(const std::wstring& url)
{
    return UTF8ToWide(HashAppConfigUrl(url));
}

}  // namespace QEL
