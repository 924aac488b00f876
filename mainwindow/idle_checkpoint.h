// The open knowledge base's write-ahead log written back into its file once
// the file has been still for a moment, so that the file alone holds every
// saved change: a copy a file manager takes of it misses nothing. Passive:
// it never waits for a reader (the worker, the server's connection), and
// what a reader still needs is written back at a later moment. No widgets.
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "store/knowledge_base.h"

class WindowHost;

class IdleCheckpoint {
public:
    // How long the file must stay unchanged; a burst of saves moves the
    // moment out with every save.
    static constexpr uint32_t kStillMs = 1000;
    // The longest wait between two tries while a reader keeps frames back.
    static constexpr uint32_t kLongestRetryMs = 60000;

    explicit IdleCheckpoint(WindowHost& host) : host_(host) {}

    // Once per pass of the main window: notes a change of the file (through
    // any connection), writes the log back once the file has been still for
    // kStillMs, and asks for the pass it waits for.
    void poll(KnowledgeBase* kb, uint32_t now);

private:
    WindowHost& host_;
    std::array<int64_t, 3> seen_ = KnowledgeBase::kNoChangeMark;
    bool waiting_ = false;  // a change not yet written back
    uint32_t due_ = 0;
    uint32_t retryMs_ = kStillMs;
};
