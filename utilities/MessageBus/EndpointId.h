#pragma once

// The address of one participant of the message bus: the path of the
// Unix-domain socket it listens on. Compared and hashed by its text.

#include <functional>
#include <ostream>
#include <string>

class EndpointId {
public:
    EndpointId() = default;
    explicit EndpointId(std::string path) : m_path(std::move(path)) { }

    EndpointId(const EndpointId&) = default;
    EndpointId& operator=(const EndpointId&) = default;
    EndpointId(EndpointId&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    EndpointId& operator=(EndpointId&& other) noexcept
    {
        m_path = std::move(other.m_path);
        other.m_path.clear();
        return *this;
    }

    const std::string& Get() const { return m_path; }

    bool operator==(const EndpointId&) const = default;

private:
    std::string m_path;
};

template <>
struct std::hash<EndpointId> {
    size_t operator()(const EndpointId& id) const noexcept { return std::hash<std::string>()(id.Get()); }
};

std::ostream& operator<<(std::ostream& stream, const EndpointId& id);
// Written as its text read as UTF-8; bytes that are not UTF-8 show as U+FFFD.
std::wostream& operator<<(std::wostream& stream, const EndpointId& id);
