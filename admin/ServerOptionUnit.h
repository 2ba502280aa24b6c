#pragma once
#include <chrono>
#include <cstdint>
#include <string>

class TIniFile;

// The longest wait for a tag, in seconds: of [Server] WaitForTagSeconds and of an HTTP operation's waitSeconds.
inline constexpr int32_t MaxWaitSeconds = 60;
// The values [Server] AnswerLanguage takes.
inline constexpr char AnswerLanguageChinese[] = "zh", AnswerLanguageEnglish[] = "en";
template <class TObject>
class TOptionTable;

// The [Server] settings of Option.ini: who may connect and how long a request may take. Read at start and
// never written, so a save from a dialog leaves the section as the administrator wrote it.
class TServerOption {
public:
    // Every key with its default.
    TServerOption();
    // The keys, their members, their defaults and the checks of their values, in the order of the file.
    static const TOptionTable<TServerOption>& Table();
    // Missing keys take their defaults; values that cannot be used join ini's Warnings().
    void Load(const TIniFile& ini);

    // The keys' values; their defaults are in Table() alone, which the constructor applies.
    // Empty: every IPv4 address. Otherwise one numeric IPv4 or IPv6 address; "::" is every address of both.
    // A value that is neither loads as 127.0.0.1.
    std::string ListenAddress;
    // Empty: every peer. Otherwise addresses and CIDR prefixes, separated by commas and/or blanks; an entry
    // that is neither admits no peer.
    std::string AllowedPeers;
    // Addresses and CIDR prefixes as AllowedPeers; empty: none. Their connections always get a place and their
    // requests reach the reader before the others' (the PMS hosts belong here).
    std::string PriorityPeers;
    // Seconds a connection has to deliver its whole request, on the PMS port and on the HTTP endpoint; 0 waits
    // forever.
    int32_t RequestTimeoutSeconds;
    // Open connections in total and per peer address; at least 1.
    int32_t MaxConnections;
    int32_t MaxConnectionsPerPeer;
    // Day logs dated more than this many days before today are removed; 0 keeps them all.
    int32_t LogKeepDays;
    // Megabytes (of 1 048 576 bytes) one day's log may receive whole; beyond it only short entries are written.
    // 0: no ceiling.
    int32_t LogMaxMegabytesPerDay;
    // Rows of the hand register made more than this many days before today are removed (the issue of a tag
    // still out stays); 0 keeps them all.
    int32_t RegisterKeepDays;
    // Rows of the hand register waiting for the record store (in memory and in the journal), in number and in
    // megabytes (of 1 048 576 bytes); rows beyond either are lost and warned. 0: no ceiling.
    int32_t RegisterMaxWaitingRows;
    int32_t RegisterMaxWaitingMegabytes;
    // Rows the hand register takes in one day; beyond it only the rows of successful operations. 0: no ceiling.
    int32_t RegisterMaxRowsPerDay;
    // Hand answers echo the RequestID and add Reason and ReasonText; false answers exactly as ever.
    bool DetailedAnswer;
    // The language of ReasonText: AnswerLanguageChinese or AnswerLanguageEnglish, either case.
    std::string AnswerLanguage;
    // Seconds a hand operation that finds no tag keeps trying, at most MaxWaitSeconds; 0 answers at once.
    int32_t WaitForTagSeconds;
    // Seconds a hand answer is remembered for a request that repeats its RequestID; 0 carries out every request.
    int32_t RepeatWindowSeconds;

    // Whether AnswerLanguage asks for English.
    bool AnswersInEnglish() const;
    // RequestTimeoutSeconds as the limits take it; 0: none.
    std::chrono::milliseconds RequestTimeout() const;
    // WaitForTagSeconds as the hand operation takes it; 0: answers at once.
    std::chrono::milliseconds WaitForTag() const;
    // RepeatWindowSeconds as the repeat layer takes it; 0: off.
    std::chrono::milliseconds RepeatWindow() const;
};

// Process-wide; set by the entry (and by tests).
extern TServerOption* ServerOption;

struct TTextVerdict;
// The check of an AllowedPeers list, kept as written: a bad entry admits no peer, the good ones still admit theirs.
TTextVerdict CheckAllowedPeers(const std::string& peers);
// The check of a PriorityPeers list, kept as written: a bad entry gives no peer priority, the good ones still do.
TTextVerdict CheckPriorityPeers(const std::string& peers);
