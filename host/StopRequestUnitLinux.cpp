/*
 * Blocks SIGINT and SIGTERM in the constructing thread, then takes them while pending, through
 * sigwait or a signalfd.
 */
#include "host/StopRequestUnit.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

struct TStopRequests::THeld {
    sigset_t Signals{};
    int Descriptor = -1;
};

TStopRequests::TStopRequests()
    : FHeld(std::make_unique<THeld>())
{
    sigemptyset(&FHeld->Signals);
    sigaddset(&FHeld->Signals, SIGINT);
    sigaddset(&FHeld->Signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &FHeld->Signals, nullptr);
}

TStopRequests::~TStopRequests()
{
    if (FHeld->Descriptor >= 0)
        ::close(FHeld->Descriptor);
}

void TStopRequests::Wait()
{
    int signal = 0;
    sigwait(&FHeld->Signals, &signal);
}

std::intptr_t TStopRequests::ReadableDescriptor()
{
    // Made on the first call and then reused; after a failure the -1 stays, so the next call tries
    // again.
    if (FHeld->Descriptor < 0)
        FHeld->Descriptor = ::signalfd(-1, &FHeld->Signals, SFD_CLOEXEC);
    return FHeld->Descriptor;
}
