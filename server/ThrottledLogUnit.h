#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// Entries for events that can come in floods (refused peers, full connection limits): at most one entry
// per key and interval, each ending with the number of events it stands for. Callable from any thread.
class TThrottledLog {
public:
    using TClock = std::chrono::steady_clock;
    using TSink = std::function<void(const std::string& text)>;

    static constexpr std::chrono::seconds DefaultInterval = std::chrono::minutes(1);

    explicit TThrottledLog(TSink sink, TClock::duration interval = DefaultInterval);

    // Writes text at once unless key had an entry within the interval; then the event is counted and its
    // text waits for the key's next entry, which comes with a later event or with Flush.
    void Add(const std::string& key, const std::string& text);
    // Writes every waiting count.
    void Flush();

private:
    struct TKeyState {
        TClock::time_point LastWritten;
        std::string Text;      // of the latest event not yet written
        uint64_t Waiting = 0;  // events since the last entry
    };

    // Entries of keys whose interval has passed with events waiting; forgets quiet keys.
    void Sweep(TClock::time_point now, std::map<std::string, TKeyState>& due);
    void Write(const TKeyState& state) const;

    const TSink FSink;
    const TClock::duration FInterval;
    std::mutex FLock;  // guards the two below; never held while writing
    std::map<std::string, TKeyState> FKeys;
    TClock::time_point FLastSweep = TClock::now();
};
