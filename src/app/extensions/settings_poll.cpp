/*
 * Decides when one settings page is next asked for its answer. stirred() brings the next question
 * to at most 2 seconds ahead, asked() holds every later question until answered(), and answered()
 * resets the wait or doubles it before setting the next due time.
 */
#include "app/extensions/settings_poll.h"

#include <algorithm>

namespace trov::extensions {

SettingsPollPace::SettingsPollPace(shell::TimePoint opened)
    : m_due(opened + settings_poll_interval)
{
}

void SettingsPollPace::stirred(shell::TimePoint now)
{
    m_wait = settings_poll_interval;
    if (m_asking)
        m_stirred_while_asking = true;
    else
        m_due = std::min(m_due, now + settings_poll_interval);
}

void SettingsPollPace::asked()
{
    m_asking = true;
}

void SettingsPollPace::answered(shell::TimePoint now, std::string_view answer, bool acted)
{
    bool same = m_last && *m_last == answer;
    if (acted || !same || m_stirred_while_asking)
        m_wait = settings_poll_interval;
    else
        m_wait = std::min(m_wait * 2, settings_poll_longest);
    m_last = std::string(answer);
    m_asking = false;
    m_stirred_while_asking = false;
    m_due = now + m_wait;
}

std::optional<shell::TimePoint> SettingsPollPace::due() const
{
    if (m_asking)
        return std::nullopt;
    return m_due;
}

bool SettingsPollPace::is_due(shell::TimePoint now) const
{
    return !m_asking && now >= m_due;
}

} // namespace trov::extensions
