#pragma once

// ExchangeClocks: the time bounds of one HTTP exchange (all its hops),
// decided in one place; the connect time-out is the transfer library's. It
// is told when a hop starts and how many bytes have moved on it, and answers
// which bound has passed, with the text of the time-out, and when the next
// one could pass if nothing more moves. It reads no clock: every call is
// given the time.
//
// The bounds:
// - idle: a hop without a byte received or taken by the peer for that long;
// - deadline: a time the whole exchange must end by;
// - answer: the time all the answers of the exchange may take together. It
//   runs from the start, except while a hop's body is being sent and no
//   answer to it has begun: it starts again when the peer has taken the
//   whole body or the answer begins, whichever comes first. The answer
//   begins with the final response: an interim (1xx) one does not start it;
// - low speed: fewer than so many bytes a second on average over a window.
//   Over a whole download, every byte counts, the windows following one
//   another from its start; otherwise it holds only while a hop's body is
//   being sent, from that hop's start, and counts only the bytes the peer
//   has taken;
// - floor: an average over the whole exchange below so many bytes a second,
//   once the grace period has passed since it started.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace Platform {

class ExchangeClocks {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Milliseconds = std::chrono::milliseconds;

    struct Floor {
        std::uint64_t bytesPerSecond = 0;
        Milliseconds grace{0};
    };

    struct Bounds {
        Milliseconds idle{0};
        std::optional<TimePoint> deadline;
        // None: the answers are not bound by time of their own.
        std::optional<Milliseconds> answer;
        std::uint64_t lowSpeedBytesPerSecond = 0;
        Milliseconds lowSpeedWindow{0};
        // True: the low-speed bound holds over the whole exchange, counting
        // every byte (a download); false: only while a body is sent.
        bool lowSpeedThroughout = false;
        // None: no floor.
        std::optional<Floor> floor;
    };

    ExchangeClocks(const Bounds& bounds, TimePoint start);

    // A hop starts that sends bodyBytes bytes of a body (0: none).
    void HopStarted(TimePoint now, std::uint64_t bodyBytes);
    // The bytes of the hop so far: received (headers and body), those of
    // its body the peer has taken, and those of the received that were
    // interim (1xx) responses, which are not the answer.
    void Moved(TimePoint now, std::uint64_t received, std::uint64_t taken, std::uint64_t interim = 0);

    // The text of the bound that has passed, if one has.
    std::optional<std::string> Passed(TimePoint now);
    // The earliest time a bound could pass if no more bytes move.
    TimePoint NextCheck(TimePoint now) const;

private:
    bool SendingBody() const { return m_hopTaken < m_hopBody; }
    bool LowSpeedHolds() const { return m_bounds.lowSpeedThroughout || SendingBody(); }

    Bounds m_bounds;
    TimePoint m_start;
    // The hop: its body, its bytes so far and when the last one moved.
    std::uint64_t m_hopBody = 0;
    std::uint64_t m_hopReceived = 0;
    std::uint64_t m_hopTaken = 0;
    std::uint64_t m_hopInterim = 0;
    TimePoint m_lastActivity;
    // The answer's time used before it last stopped, and since when it has
    // run again, if it runs.
    Clock::duration m_answerUsed{0};
    std::optional<TimePoint> m_answerSince;
    // The low-speed window in progress and its bytes.
    TimePoint m_windowStart;
    std::uint64_t m_windowBytes = 0;
    // Every byte of the exchange.
    std::uint64_t m_totalBytes = 0;
};

}  // namespace Platform
