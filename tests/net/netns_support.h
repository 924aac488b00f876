// Running network tests that broadcast or bind every address inside network
// namespaces of their own, so nothing reaches the machine's real interfaces.
#pragma once

#include <string>
#include <vector>

// True in the copy of the test binary that RunInNamespace started.
bool InNetNamespace();

// Runs the current test again in a fresh network namespace after the shell
// commands `setup` (loopback is brought up first). Marks the test skipped
// when namespaces cannot be made, failed when the inner run fails.
// Use:  if (!InNetNamespace()) return RunInNamespace("");
void RunInNamespace(const std::string& setup);

// Two named namespaces joined by a veth pair (10.77.<n>.1/24 and .2/24),
// removed again by the destructor. ok() is false when they cannot be made.
class NamespacePair {
public:
    NamespacePair();
    ~NamespacePair();
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& first() const { return a_; }
    const std::string& second() const { return b_; }
    std::string firstAddress() const { return prefix_ + ".1"; }
    std::string secondAddress() const { return prefix_ + ".2"; }

private:
    std::string a_, b_, prefix_, error_;
    bool ok_ = false;
};

// Runs a shell command line; returns its exit code, output in out.
int RunShell(const std::string& command, std::string* out = nullptr);

// A free TCP port on 127.0.0.1 (bound and released at once).
int FreeTcpPort();
