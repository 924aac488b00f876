// Grant requests sent one after the other, as fast as the server answers.
#include "tests/net/flood_support.h"

#include "net/channel.h"
#include "tests/net/link_support.h"

// The fixed beginning is 162 bytes: 150 letters and 12 bytes with the tab, the line feed and the
// control character. Words of 5 bytes are added until the length is reached, then the end is cut.
// For 200 bytes the name grows to 202 and loses two; up to 150 bytes nothing but the letters is
// left.
std::string FloodName(size_t bytes) {
    std::string name = std::string(150, 'W') + "\tNeu\nGrant\x01 ";
    while (name.size() < bytes) name += "Flut ";
    return name.substr(0, bytes);
}

int FloodGrantRequests(int port, int count, const std::string& name) {
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        const Identity id = NewIdentity("Flut " + std::to_string(i));
        std::string err;
        auto tls = TlsContext::create(id, false, err);
        auto conn = tls ? NetConnection::connect(*tls, "127.0.0.1", port, 10000, err) : nullptr;
        // A failed connection is passed over without being counted or retried, so the result can
        // be lower than count.
        if (!conn) continue;
        Channel ch(conn.get());
        nlohmann::json answer;
        std::string payload;
        // The answer is the refusal: not granted.
        if (ch.send({{"op", "hello"}, {"protocol", 1}, {"name", name}, {"program", "Flut"}, {"instance", ""}}, "",
                    err) &&
            ch.recv(answer, payload, err))
            ++answered;
    }
    return answered;
}
