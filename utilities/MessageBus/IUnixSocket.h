#pragma once

// One participant's end of the message bus transport: it listens on its own
// Unix-domain socket, reporting every message received to its observer, and
// sends messages to other participants' sockets. Each message travels on a
// connection of its own and is confirmed by the four bytes "RESP".

#include <string>

#include "Utils/Base/Time.h"

class IUnixSocket {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        // Called on a connection thread of the transport, possibly on several
        // at once.
        virtual void OnDataRead(const std::string& data) = 0;
    };

    virtual ~IUnixSocket() = default;
    virtual bool Init() = 0;
    virtual void Destroy() = 0;
    virtual bool Send(const std::string& data, const std::string& receiverPath, Base::TimeDelta timeout) = 0;
    virtual void SetObserver(Observer* observer) = 0;
};
