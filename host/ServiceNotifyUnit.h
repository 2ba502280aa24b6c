#pragma once

// Tells the service manager the program's state ("READY=1", "STOPPING=1") through the datagram socket named
// by NOTIFY_SOCKET (a path, or an abstract name written with a leading '@'), as a Type=notify unit expects.
// Does nothing without NOTIFY_SOCKET; a failure to send is not an error, as for any notification. Written
// here rather than taken from libsystemd, whose dependencies would cost the server seven shared objects and
// a good part of its start-up.
void NotifyServiceManager(const char* state);
