/*
 * Turns the running byte counts of each hop into the times and totals that the bounds are checked
 * against. HopStarted must come before the Moved calls of its hop, since it sets the body size and
 * zeroes the counts they are compared with. Passed tests idle first, then the deadline and the
 * answer time, then the floor and the low speed, and gives the text of the first that holds. It
 * also closes a low-speed window that kept up, so it changes state, while NextCheck only reads the
 * same fields to find the earliest limit.
 */
#include "platform/Http/ExchangeClocks.h"

#include <algorithm>

namespace Platform {

namespace {

std::int64_t MillisecondsOf(ExchangeClocks::Clock::duration duration)
{
    return std::chrono::duration_cast<ExchangeClocks::Milliseconds>(duration).count();
}

}  // namespace

ExchangeClocks::ExchangeClocks(const Bounds& bounds, TimePoint start)
    : m_bounds(bounds), m_start(start), m_lastActivity(start), m_answerSince(start), m_windowStart(start)
{
}

void ExchangeClocks::HopStarted(TimePoint now, std::uint64_t bodyBytes)
{
    m_hopBody = bodyBytes;
    m_hopReceived = 0;
    m_hopTaken = 0;
    m_hopInterim = 0;
    m_lastActivity = now;
    if (bodyBytes == 0) {
        if (!m_answerSince) {
            m_answerSince = now;
        }
        return;
    }
    // The time run so far is kept before the clock stops, so a later hop has only the rest of it.
    if (m_answerSince) {
        m_answerUsed += now - *m_answerSince;
        m_answerSince.reset();
    }
    if (!m_bounds.lowSpeedThroughout) {
        m_windowStart = now;
        m_windowBytes = 0;
    }
}

void ExchangeClocks::Moved(TimePoint now, std::uint64_t received, std::uint64_t taken, std::uint64_t interim)
{
    // The counts are the hop's totals, so only the increase is added; a count that falls gives 0
    // instead of wrapping round.
    const std::uint64_t newReceived = received > m_hopReceived ? received - m_hopReceived : 0;
    const std::uint64_t newTaken = taken > m_hopTaken ? taken - m_hopTaken : 0;
    if (newReceived == 0 && newTaken == 0) {
        return;
    }
    // Read before the counts change, so that the bytes that complete a body still count in its
    // window.
    const bool wasSending = SendingBody();
    m_lastActivity = now;
    m_totalBytes += newReceived + newTaken;
    if (m_bounds.lowSpeedThroughout) {
        m_windowBytes += newReceived + newTaken;
    } else if (wasSending) {
        m_windowBytes += newTaken;
    }
    m_hopReceived += newReceived;
    m_hopTaken += newTaken;
    m_hopInterim = std::max(m_hopInterim, interim);
    if (!m_answerSince && (m_hopReceived > m_hopInterim || !SendingBody())) {
        m_answerSince = now;
    }
}

std::optional<std::string> ExchangeClocks::Passed(TimePoint now)
{
    const auto idle = now - m_lastActivity;
    if (idle >= m_bounds.idle) {
        return "no data for " + std::to_string(MillisecondsOf(idle)) + " ms";
    }
    const bool pastDeadline = m_bounds.deadline && now >= *m_bounds.deadline;
    const bool pastAnswer =
        m_bounds.answer && m_answerSince && m_answerUsed + (now - *m_answerSince) >= *m_bounds.answer;
    if (pastDeadline || pastAnswer) {
        return "the exchange's deadline passed";
    }
    if (m_bounds.floor) {
        const std::int64_t elapsed = MillisecondsOf(now - m_start);
        if (elapsed >= m_bounds.floor->grace.count()) {
            // Rounded down: at 1000 bytes a second, 2501 ms need 2501 bytes, and 2500 are too few.
            const std::uint64_t least = m_bounds.floor->bytesPerSecond * static_cast<std::uint64_t>(elapsed) / 1000;
            if (m_totalBytes < least) {
                return "fewer than " + std::to_string(m_bounds.floor->bytesPerSecond) +
                    " bytes a second on average in " + std::to_string(elapsed) + " ms";
            }
        }
    }
    if (LowSpeedHolds() && now - m_windowStart >= m_bounds.lowSpeedWindow) {
        const std::uint64_t least =
            m_bounds.lowSpeedBytesPerSecond * static_cast<std::uint64_t>(m_bounds.lowSpeedWindow.count()) / 1000;
        if (m_windowBytes < least) {
            return "fewer than " + std::to_string(least) + " bytes in " +
                std::to_string(m_bounds.lowSpeedWindow.count()) + " ms";
        }
        // The next window starts at this check, which may come later than the end of the last one.
        m_windowStart = now;
        m_windowBytes = 0;
    }
    return std::nullopt;
}

ExchangeClocks::TimePoint ExchangeClocks::NextCheck(TimePoint now) const
{
    TimePoint next = m_lastActivity + m_bounds.idle;
    if (m_bounds.deadline) {
        next = std::min(next, *m_bounds.deadline);
    }
    if (m_bounds.answer && m_answerSince) {
        next = std::min(next, *m_answerSince + (*m_bounds.answer - m_answerUsed));
    }
    // A rate of 0 can never be missed, and would be divided by below.
    if (m_bounds.floor && m_bounds.floor->bytesPerSecond > 0) {
        // The floor's least count passes the bytes so far at the first
        // millisecond that makes it larger than them.
        const std::uint64_t perSecond = m_bounds.floor->bytesPerSecond;
        // Rounded up: with no bytes at 3 a second, 334 ms, as 333 still need 0.
        const Milliseconds below((m_totalBytes + 1) * 1000 / perSecond + ((m_totalBytes + 1) * 1000 % perSecond != 0));
        next = std::min(next, m_start + std::max(m_bounds.floor->grace, below));
    }
    if (LowSpeedHolds()) {
        next = std::min(next, m_windowStart + m_bounds.lowSpeedWindow);
    }
    return std::max(next, now);
}

}  // namespace Platform
