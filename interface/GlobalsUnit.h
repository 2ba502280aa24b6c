#pragma once
#include <atomic>
#include <cstdint>

// The interface kinds one process can serve.
enum TInterfaceKind : int32_t { ikDoorlock = 1, ikPolice = 2, ikMember = 3, ikHand = 4 };

// Set once by the entry before the server starts; read-only afterwards.
extern int32_t InterfaceKind;

// Door-lock kind only: a handler sets it to keep its connection open for the next request.
extern std::atomic<bool> KeepConnection;
