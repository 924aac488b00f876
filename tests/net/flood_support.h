// A peer that floods a server with grant requests: each connection under an
// identity of its own, each hello with a name of the peer's choosing.
#pragma once

#include <cstddef>
#include <string>

// A name such a peer sends: `bytes` long, beginning with one long word and
// holding tabs, line feeds and a control character.
std::string FloodName(size_t bytes);

// Greets the server on 127.0.0.1:port `count` times, each time with a new
// identity and the name, and waits for each answer; how many were answered.
int FloodGrantRequests(int port, int count, const std::string& name);
