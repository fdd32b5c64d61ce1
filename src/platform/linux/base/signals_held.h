// Signals held off for a scope, and let through as it ends.
#pragma once

#include <signal.h>

class SignalsHeld {
public:
    explicit SignalsHeld(const sigset_t& held) { pthread_sigmask(SIG_BLOCK, &held, &previous_); }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};
