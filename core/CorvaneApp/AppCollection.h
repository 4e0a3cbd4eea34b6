#pragma once

// A named, ordered queue of applications, identified by pointer. Not locked:
// its owner guards it.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "App/AppTypes.h"

class CorvaneApp;

namespace App {

class AppCollection {
public:
    explicit AppCollection(const char* name);

    const std::string& GetName() const { return m_name; }
    bool Empty() const;
    size_t Size() const;
    bool Has(const std::shared_ptr<CorvaneApp>& app) const;
    void PushBack(std::shared_ptr<CorvaneApp> app);
    // The oldest application; the collection must not be empty.
    std::shared_ptr<CorvaneApp> PopFront();
    std::shared_ptr<CorvaneApp> Front() const;
    // Takes the application out wherever it stands; the others keep their
    // order.
    void Remove(const std::shared_ptr<CorvaneApp>& app);
    // The application nearest the front whose load origin is set and equal
    // to, or different from, the given one; null when there is none.
    std::shared_ptr<CorvaneApp> GetOldestAppWithLoadOriginEuqalTo(LoadOrigin origin) const;
    std::shared_ptr<CorvaneApp> GetOldestAppWithLoadOriginNotEqualTo(LoadOrigin origin) const;

private:
    std::string m_name;
    std::deque<std::shared_ptr<CorvaneApp>> m_apps;
};

}  // namespace App
