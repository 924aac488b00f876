// The replicate mode: a knowledge-base file with another file or with all
// the file partners it knows, or the knowledge-base folder with a "tavri://"
// computer, without a window.
#include "app/headless_settings.h"
#include "app/log_output.h"
#include "app/modes.h"
#include "app/net_modes.h"
#include "core/files.h"
#include "core/identity.h"
#include "core/ini_file.h"
#include "core/log_text.h"
#include "net/address.h"
#include "replication/replicator.h"
#include "store/knowledge_base.h"

#include <SDL_log.h>

int RunReplicateMode(const CommandLine& commandLine) {
    std::string text = commandLine.getOption("replicate", "");
    const std::vector<std::string>& arguments = commandLine.getArguments();
    std::string host;
    // The call both recognises a network address and fills host. It has to see the raw text,
    // before AbsolutePath would turn it into a file path.
    if (NetHostFromAddress(text, host)) {
        if (!arguments.empty()) {
            SDL_Log("Aufruf: tavri --replicate tavri://RECHNER[:PORT]");
            return 2;
        }
        // This branch leaves before PrepareHeadlessRun below, so the settings and identity
        // prepared there serve only the file case.
        return RunHostReplicateMode(commandLine, host);
    }
    if (text.empty() || arguments.size() > 1) {
        SDL_Log("Aufruf: tavri --replicate DATEI.kb [ANDERE.kb]");
        return 2;
    }
    std::string file = AbsolutePath(text);
    std::string other = arguments.empty() ? std::string() : AbsolutePath(arguments[0]);
    // An empty path can only be the omitted second file, which is skipped. Both files are checked
    // before the preparation, so a wrong name creates neither settings nor identity.
    for (const std::string* path : {&file, &other}) {
        if (path->empty() || Utf8FileExists(*path)) continue;
        SDL_Log("Datenbank nicht gefunden: \"%s\"", path->c_str());
        return 2;
    }

    std::string settingsPath;
    IniFile settings;
    Identity identity;
    if (!PrepareHeadlessRun(commandLine, settingsPath, settings, identity)) return 1;

    std::string err;
    std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::open(file, identity, err);
    if (!kb) {
        SDL_Log("Datenbank nicht geöffnet: %s", err.c_str());
        return 1;
    }
    ReplicationOptions options;
    options.progress = LogReplicationProgress;
    std::vector<ReplicationReport> reports;
    // Without a second file every partner the knowledge base knows is tried, each giving its own
    // report; with one, there is exactly one report.
    if (other.empty())
        reports = Replicator::replicateAll(*kb, options);
    else
        reports.push_back(Replicator::replicateWith(*kb, other, options));
    // Only the replicateAll branch can end up here, since the other always adds a report. Having
    // no partner counts as a failure, so a script notices that nothing was replicated.
    if (reports.empty()) {
        SDL_Log("Keine Partner: %s", file.c_str());
        return 1;
    }
    // One failed partner makes the exit code 1, but the loop still logs every report. Rejected
    // entries are logged even for a successful report and do not change the code by themselves.
    bool allOk = true;
    for (const ReplicationReport& report : reports) {
        SDL_Log("Replikation %s: %s", report.ok ? "fertig" : "fehlgeschlagen", LogCleanText(report.summary()).c_str());
        for (const std::string& line : report.rejections) SDL_Log("Abgelehnt: %s", LogCleanText(line).c_str());
        allOk = allOk && report.ok;
    }
    return allOk ? 0 : 1;
}
