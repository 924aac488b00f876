// Network namespaces for tests, free ports and shell commands.
#include "tests/net/netns_support.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Keeps network tests apart from the machine in two ways: rerunning one test of this binary inside
// a fresh namespace, or building two namespaces joined by a veth pair. Both put together a shell
// command line and go by the exit code RunShell gives back. The marker is an environment variable
// that RunInNamespace sets for the inner run, which is how a test knows which copy it is in.
const char kMarker[] = "TAVRI_TEST_NETNS";

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // Single quotes allow no escape inside, so close them, add an escaped quote and reopen:
        // it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string SelfPath() {
    char buf[4096];
    // readlink writes no terminating null, so the length must come from n.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

int RunShell(const std::string& command, std::string* out) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool InNetNamespace() { return getenv(kMarker) != nullptr; }

void RunInNamespace(const std::string& setup) {
    std::string probe;
    if (RunShell("unshare -n true", &probe) != 0) GTEST_SKIP() << "kein eigener Netz-Namensraum möglich: " << probe;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    // The && chain makes a failing setup command fail the run before the test starts; exec lets
    // the test binary's exit code become the shell's.
    std::string inner = "ip link set lo up" + (setup.empty() ? std::string() : " && " + setup) + " && exec " +
                        Quote(SelfPath()) + " --gtest_filter=" + Quote(filter);
    std::string out;
    // Without the marker the inner test would start yet another namespace. Quoting inner again
    // keeps its own quotes intact until the inner sh reads them.
    int rc = RunShell(std::string(kMarker) + "=1 unshare -n sh -c " + Quote(inner), &out);
    EXPECT_EQ(rc, 0) << out;
}

int FreeTcpPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then tells which port it took.
    a.sin_port = 0;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

namespace {

// Pairs of test runs that were killed before their destructor ran: their
// names carry the pid of a process that is gone.
void RemoveStalePairs() {
    std::string list;
    if (RunShell("ip netns list", &list) != 0) return;
    size_t at = 0;
    while ((at = list.find("tavri-", at)) != std::string::npos) {
        size_t end = list.find_first_of(" \n", at);
        std::string name = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at += name.size();
        // tavri-a-<pid>-<tag>
        if (name.size() < 9 || (name[6] != 'a' && name[6] != 'b') || name[7] != '-') continue;
        // From tavri-a-4711-22 this takes 4711, the part between position 8 and the next dash.
        std::string pid = name.substr(8, name.find('-', 8) - 8);
        // A pid still in /proc may be a test run in progress, so its namespaces stay.
        if (pid.empty() || access(("/proc/" + pid).c_str(), F_OK) == 0) continue;
        RunShell("ip netns del " + name);
    }
}

}  // namespace

NamespacePair::NamespacePair() {
    RemoveStalePairs();
    std::random_device rd;
    unsigned tag = rd() % 100000;
    std::string id = std::to_string(getpid()) + "-" + std::to_string(tag);
    a_ = "tavri-a-" + id;
    b_ = "tavri-b-" + id;
    // Keeps the third octet within 1 to 250: tag 73512 gives 10.77.13.
    prefix_ = "10.77." + std::to_string(tag % 250 + 1);
    // veth names are limited to 15 characters.
    std::string va = "tva" + std::to_string(tag), vb = "tvb" + std::to_string(tag);
    std::string cmd = "ip netns add " + a_ + " && ip netns add " + b_ + " && ip link add " + va + " netns " + a_ +
                      " type veth peer name " + vb + " netns " + b_ + " && ip -n " + a_ + " addr add " + prefix_ +
                      ".1/24 brd + dev " + va + " && ip -n " + b_ + " addr add " + prefix_ + ".2/24 brd + dev " + vb +
                      " && ip -n " + a_ + " link set " + va + " up && ip -n " + b_ + " link set " + vb +
                      " up && ip -n " + a_ + " link set lo up && ip -n " + b_ + " link set lo up";
    // The first failing command ends the chain, and error_ keeps the captured output.
    ok_ = RunShell(cmd, &error_) == 0;
}

NamespacePair::~NamespacePair() {
    // Deleting a namespace removes its end of the veth pair and with it the pair.
    RunShell("ip netns del " + a_);
    RunShell("ip netns del " + b_);
}
