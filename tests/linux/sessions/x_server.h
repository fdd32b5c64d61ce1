// A private Xvfb, so that a change can be seen reaching the X root window
// or passing it by.
#pragma once

#include <sys/types.h>

#include <string>

class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // The display's name, as DISPLAY gives it; empty when it did not start.
    const std::string& display() const { return display_; }

    // True when the root window names a background pixmap, as a setter of
    // the X desktop conventions leaves it.
    bool RootHasBackground() const;

private:
    pid_t pid_ = -1;
    std::string display_;
};
