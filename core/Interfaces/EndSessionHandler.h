#pragma once

// The end of the user's session.

namespace EndSessionHandler {

class Observer {
public:
    virtual ~Observer() = default;
    virtual void OnEndSessionReceived() = 0;
};

}  // namespace EndSessionHandler
