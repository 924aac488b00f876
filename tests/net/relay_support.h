// A TCP relay on 127.0.0.1 in front of a server that forwards both ways and
// can lose the connection at a chosen byte of one direction: the network
// that fails in the middle of a conversation.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class NetRelay {
public:
    enum Direction { ToServer = 0, ToClient = 1 };
    enum Loss {
        Close,  // both ends are closed (the peers read an orderly end)
        Reset,  // both ends are reset
        Stall,  // nothing more is forwarded and neither end is closed: each
                // peer must give up on its own
    };
    // A stretch of bytes that went one way on one connection before the
    // other side spoke.
    struct Turn {
        Direction direction;
        int64_t begin;  // offset in that direction, counted since the last arm
        int64_t end;
    };

    explicit NetRelay(int targetPort);
    ~NetRelay();
    NetRelay(const NetRelay&) = delete;
    NetRelay& operator=(const NetRelay&) = delete;

    int port() const { return port_; }

    // Counts anew. Once `offset` bytes have gone in `direction` (over all
    // connections since this call), the connection is lost as `loss` says,
    // and every later connection is closed at once, until the next arm. A
    // negative offset never cuts: everything is forwarded and traced.
    void arm(Direction direction, int64_t offset, Loss loss = Close);
    void passThrough() { arm(ToServer, -1); }
    // Waits until no connection is being relayed; false after ms.
    bool waitIdle(int ms);

    // What went through since the last arm, in order.
    std::vector<Turn> turns() const;
    bool cut() const;
    int64_t passed(Direction direction) const;

private:
    void run();
    void relay(int client);
    bool pump(int client, int server);
    void lose(int client, int server);

    int target_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool busy_ = false;
    Direction direction_ = ToServer;
    int64_t offset_ = -1;
    Loss loss_ = Close;
    bool cut_ = false;
    bool newConnection_ = false;  // the next byte starts a turn
    int64_t passed_[2] = {0, 0};
    std::vector<Turn> turns_;
};
