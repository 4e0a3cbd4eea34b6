#pragma once

// Whether a runtime archive URL names a ZIP archive, asked with one HEAD
// request on the caller's thread: true when the asset is there (status 200)
// and announces at least 40 MiB or a content type a ZIP archive is served
// with; false when it is there but looks like neither; the error side when
// it is not there or the request failed.

#include "Utils/Base/value_or_error.h"
#include "Utils/MatchPattern/url/GURL.h"

namespace Assets {

util::ValueOrError<bool> IsRuntimeZipAsset(const GURL& url);

}  // namespace Assets
