/*
 * Folds repeated events into one counted entry per key. Add and Flush gather what is due in a
 * local map while holding FLock and call the sink after releasing it. A slow sink therefore holds
 * up no other thread's counting, and a sink that itself calls Add does not deadlock.
 */
#include "server/ThrottledLogUnit.h"

#include <utility>

TThrottledLog::TThrottledLog(TSink sink, TClock::duration interval)
    : FSink(std::move(sink))
    , FInterval(interval)
{
}

void TThrottledLog::Add(const std::string& key, const std::string& text)
{
    const TClock::time_point now = TClock::now();
    std::map<std::string, TKeyState> due;
    {
        std::lock_guard guard(FLock);
        // Once an interval, so that a flood from ever new addresses neither grows the map nor hides counts.
        if (now - FLastSweep >= FInterval)
            Sweep(now, due);
        // With a positive interval, a key Sweep has just queued has LastWritten equal to now, so
        // this event waits instead of replacing the queued entry.
        const auto [it, added] = FKeys.try_emplace(key);
        TKeyState& state = it->second;
        state.Text = text;
        ++state.Waiting;
        if (added || now - state.LastWritten >= FInterval) {
            // The copy comes before the reset, so the count includes this event: three held back
            // plus this one give 4.
            due[key] = state;
            state.LastWritten = now;
            state.Waiting = 0;
        }
    }
    for (const auto& [key, state] : due)
        Write(state);
}

void TThrottledLog::Flush()
{
    std::map<std::string, TKeyState> due;
    {
        std::lock_guard guard(FLock);
        for (auto& [key, state] : FKeys)
            if (state.Waiting > 0)
                due[key] = state;
        // Forgetting the keys lets a flushed key's next event be written at once.
        FKeys.clear();
    }
    for (const auto& [key, state] : due)
        Write(state);
}

void TThrottledLog::Sweep(TClock::time_point now, std::map<std::string, TKeyState>& due)
{
    FLastSweep = now;
    for (auto it = FKeys.begin(); it != FKeys.end();) {
        TKeyState& state = it->second;
        if (now - state.LastWritten < FInterval) {
            ++it;
        } else if (state.Waiting > 0) {
            due[it->first] = state;
            state.LastWritten = now;
            state.Waiting = 0;
            ++it;
        } else {
            it = FKeys.erase(it);
        }
    }
}

void TThrottledLog::Write(const TKeyState& state) const
{
    if (FSink)
        FSink(state.Text + "，共 " + std::to_string(state.Waiting) + " 次");
}
