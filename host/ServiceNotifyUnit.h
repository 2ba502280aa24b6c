#pragma once
#include <string>

// Tells the service manager the program's state ("READY=1", "STOPPING=1"), on Linux through the datagram socket
// named by NOTIFY_SOCKET (a path, or an abstract name written with a leading '@'), as a Type=notify unit expects.
// Does nothing without NOTIFY_SOCKET. Never waits: a socket whose queue is full (a manager that does not
// read) is passed over. Returns "" when the state was sent or there was nowhere to send it, otherwise one
// line saying it was not sent and why, for the caller to warn with; the program goes on either way. Written
// here rather than taken from libsystemd, whose dependencies would cost the server seven shared objects and
// a good part of its start-up.
std::string NotifyServiceManager(const char* state);
