#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

// An interface kind's value. Each kind's folder names its own (ikHand in hand/HandKindUnit.h, ...), so that
// a new kind touches no shared header.
enum TInterfaceKind : int32_t {};

// Set once by the entry before the server starts; read-only afterwards.
extern int32_t InterfaceKind;

// Door-lock kind only: a handler sets it to keep its connection open for the next request.
extern std::atomic<bool> KeepConnection;

// Set by the host (SetServerStopping) from the start of the PMS port's stop until the HTTP endpoint has
// stopped too: a request waiting for something (a hand tag) gives up at once, carrying nothing out, instead
// of holding the stop up.
extern std::atomic<bool> ServerStopping;
// Sets or clears ServerStopping; setting it also wakes every PauseUnlessStopping at once.
void SetServerStopping(bool stopping);
// Sleeps for pause, or less when ServerStopping is set meanwhile by SetServerStopping.
void PauseUnlessStopping(std::chrono::milliseconds pause);
