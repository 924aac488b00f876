// Empty local replicas of knowledge bases that another computer offers: the
// file that the following replication fills.
#pragma once

#include "net/server.h"

#include <string>

// Creates, in the folder, a new knowledge base with the remote database UUID
// and name that allows network replication; refuses when the folder already
// holds that database. path names the chosen file even on a later failure.
bool NetCreateReplica(const Identity& identity, const std::string& folder, const NetRemoteKb& remote, std::string& path,
                      std::string& error);
