/*
 * Runs callbacks when processes end, from one thread that polls a pidfd for each watch together
 * with an eventfd. Add stores a watch under the mutex and wakes the thread, which copies the list
 * into a new poll set and sleeps again. When a pidfd becomes readable, ReportEnded removes its
 * watch and then calls the callback, so a watch cannot report twice. Stopping uses the same
 * wake-up: the flag is set, the thread is woken and joined, and what remains is closed.
 */
#include "platform/Process/ExitWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Platform {

class ExitWatcher::Thread {
public:
    Thread() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_thread([this] { Loop(); }) { }

    ~Thread()
    {
        {
            // The flag must be set before the wake-up, or the thread could find it unset and sleep
            // again. The descriptors are closed after the join, when nothing polls them any more;
            // a report already under way is finished first.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        Wake();
        m_thread.join();
        for (const Watch& watch : m_watches) {
            close(watch.descriptor);
        }
        close(m_wake);
    }

    util::VoidOrError Add(int pidDescriptor, std::function<void()> onEnded)
    {
        // The duplicate refers to the same process and stays open when the caller closes its own
        // descriptor. A number that is not open makes fcntl fail, which becomes the error below.
        const int own = pidDescriptor < 0 ? -1 : fcntl(pidDescriptor, F_DUPFD_CLOEXEC, 0);
        if (own < 0) {
            return util::MakeError(std::string("Unable to watch the process: ") +
                (pidDescriptor < 0 ? "it has no process descriptor" : std::strerror(errno)));
        }
        {
            std::lock_guard lock(m_mutex);
            m_watches.push_back(Watch{own, std::move(onEnded)});
        }
        // The thread sleeps on a copy of the list made earlier and would not notice the new watch
        // without this.
        Wake();
        return util::Success();
    }

private:
    struct Watch {
        int descriptor;
        std::function<void()> onEnded;
    };

    void Wake() const
    {
        // An eventfd adds up what is written, so several wake-ups before the next read merge into
        // one; that is enough, as the whole list is read again.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof(one));
    }

    void Loop()
    {
        for (;;) {
            // The eventfd stays in first place: Loop tests front() for it, and ReportEnded starts
            // at the second entry.
            std::vector<pollfd> entries{{m_wake, POLLIN, 0}};
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping) {
                    return;
                }
                for (const Watch& watch : m_watches) {
                    entries.push_back({watch.descriptor, POLLIN, 0});
                }
            }
            if (poll(entries.data(), entries.size(), -1) < 0) {
                continue;
            }
            if (entries.front().revents != 0) {
                std::uint64_t count = 0;
                // Resets the counter to zero; otherwise the eventfd would stay readable and poll
                // would return at once in every round.
                [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof(count));
            }
            ReportEnded(entries);
        }
    }

    // Takes the watches whose descriptor became readable out of the list and
    // runs their reports outside the lock.
    void ReportEnded(const std::vector<pollfd>& entries)
    {
        std::vector<std::function<void()>> reports;
        {
            std::lock_guard lock(m_mutex);
            for (auto entry = entries.begin() + 1; entry != entries.end(); ++entry) {
                if (entry->revents == 0) {
                    continue;
                }
                for (auto watch = m_watches.begin(); watch != m_watches.end(); ++watch) {
                    if (watch->descriptor == entry->fd) {
                        // Until this point the number cannot have been reused, since watched
                        // descriptors are closed only here or after the join. The callback is
                        // moved out before erase destroys the watch, and the break is needed
                        // because erase invalidates the iterator.
                        close(watch->descriptor);
                        reports.push_back(std::move(watch->onEnded));
                        m_watches.erase(watch);
                        break;
                    }
                }
            }
        }
        // The mutex is not recursive, so a report that calls Watch would deadlock if the lock were
        // still held.
        for (const auto& report : reports) {
            report();
        }
    }

    const int m_wake;
    // Guards m_stopping and m_watches.
    std::mutex m_mutex;
    bool m_stopping = false;
    std::list<Watch> m_watches;
    // Declared last because members are initialised in this order: the thread starts in Loop at
    // once and uses the members above.
    std::thread m_thread;
};

ExitWatcher::ExitWatcher() : m_thread(std::make_unique<Thread>()) { }

// Defined here, where Thread is a complete type, as unique_ptr needs to delete it.
ExitWatcher::~ExitWatcher() = default;

util::VoidOrError ExitWatcher::Watch(int pidDescriptor, std::function<void()> onEnded)
{
    return m_thread->Add(pidDescriptor, std::move(onEnded));
}

}  // namespace Platform
