#pragma once

// The program's own record of the custom protocols it registered, kept in the
// state cache's preference "osProtocolRegistrations": a dictionary from a
// root's name ("HKCU", "HKLM") to a dictionary from protocol name to the
// canonical handler manifest URL. It knows nothing of the desktop's handler
// table.
//
// Guarantees:
// - Every operation reads the preference afresh; a change writes the whole
//   document back, keeping every entry it does not touch, malformed ones
//   included (a non-dictionary under the written root is replaced).
// - GetAssociatedProtocols skips each malformed entry with one WARNING line
//   (category "OS_PROTOCOLS") and changes nothing.
// Changes are a read and a write of the cache: make them on the logic thread.

#include <memory>
#include <set>

#include "Models/IQELCache.h"
#include "OsProtocols/OsProtocolsTypes.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Threading/LogicThreadChecker.h"

namespace OsProtocols {

class OsProtocolsPrefsHelper {
public:
    virtual ~OsProtocolsPrefsHelper() = default;
    // Records the URL for the name, replacing one recorded for it before.
    virtual void AssociateProtocol(const LocatedProtocolName& name, const GURL& handlerManifestUrl) = 0;
    // Forgets the name's record, if any.
    virtual void DisassociateProtocol(const LocatedProtocolName& name) = 0;
    // Every well-formed record whose URL has the same canonical text.
    virtual std::set<LocatedProtocolName> GetAssociatedProtocols(const GURL& handlerManifestUrl) const = 0;
};

class OsProtocolsPrefsHelperImpl : public OsProtocolsPrefsHelper {
public:
    // The cache must not be null (asserted).
    explicit OsProtocolsPrefsHelperImpl(std::shared_ptr<QEL::Models::IQELCache> cache);

    void AssociateProtocol(const LocatedProtocolName& name, const GURL& handlerManifestUrl) override;
    void DisassociateProtocol(const LocatedProtocolName& name) override;
    std::set<LocatedProtocolName> GetAssociatedProtocols(const GURL& handlerManifestUrl) const override;

private:
    // The stored document with a dictionary under the name's root.
    Base::QelValue::Dict LoadForChange(const LocatedProtocolName& name) const;

    std::shared_ptr<QEL::Models::IQELCache> cache_;
    // Bound to the logic thread, which makes it; the changes check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};

}  // namespace OsProtocols
