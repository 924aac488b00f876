// The LAN step of a run by command: the hosts a search found are sorted into
// known ones, which replicate, and new ones, each asked about before anything
// is exchanged with it; then the run itself starts.
#include <SDL.h>

#include "controls/message_box.h"
#include "core/text.h"
#include "mainwindow/network_control.h"
#include "mainwindow/replication_control.h"
#include "mainwindow/window_helpers.h"
#include "replication/replication_log.h"

void ReplicationControl::finishLanStep(Job job, const JobResults& results) {
    if (results.found.empty() && job.partners.empty()) {
        std::string text =
            results.searchError.empty()
                ? "Replizieren: kein anderer Rechner gefunden (es antworten nur Tavri, die etwas zum Replizieren "
                  "anbieten; Firewall: UDP 7777-7779)"
                : "Replizieren: " + results.searchError;
        if (!results.searchError.empty()) SDL_Log("Suche im LAN: %s", results.searchError.c_str());
        SDL_Log("%s", text.c_str());
        log_.add("von Hand", text);
        showStatus(text);
        return;
    }
    if (!results.searchError.empty()) SDL_Log("Suche im LAN: %s", results.searchError.c_str());
    std::string list;
    for (const NetFound& found : results.found)
        list += (list.empty() ? "" : ", ") + found.host() + " (" + found.computer + ")";
    if (!list.empty()) {
        SDL_Log("Im LAN gefunden: %s", list.c_str());
        log_.add("von Hand", "Im LAN gefunden: " + list);
    }
    // Known hosts first, in the order they answered; then the partners
    // that did not answer.
    std::vector<std::pair<std::string, std::string>> known = job.partners;
    LanStep step;
    step.run = std::move(job);
    step.run.kind = Job::Replicate;
    step.run.partners.clear();
    auto listed = [&step](const std::string& host) {
        for (const auto& entry : step.run.partners)
            if (entry.first == host) return true;
        for (const auto& entry : step.asking)
            if (entry.first == host) return true;
        return false;
    };
    for (const NetFound& found : results.found) {
        const std::string host = found.host();
        if (listed(host)) continue;
        std::string expected;
        bool partner = false;
        for (const auto& [key, identity] : known) {
            if (key == host) {
                partner = true;
                expected = identity;
            } else if (!identity.empty() && identity == found.identity) {
                partner = true;
            }
        }
        if (partner || network_.isGranted(found.identity)) {
            step.run.partners.emplace_back(host, expected.empty() ? found.identity : expected);
            continue;
        }
        auto asked = askedHosts_.find(host + "|" + found.identity);
        if (asked == askedHosts_.end())
            step.asking.emplace_back(host, found);
        else if (asked->second)
            step.run.partners.emplace_back(host, found.identity);
    }
    // A partner whose remembered identity answered at another address (its
    // server came up on another port) is replicated with there, once.
    auto answered = [&step](const std::string& identity) {
        for (const auto& entry : step.run.partners)
            if (!identity.empty() && entry.second == identity) return true;
        return false;
    };
    for (const auto& entry : known)
        if (!listed(entry.first) && !answered(entry.second)) step.run.partners.push_back(entry);
    step.active = true;
    lanStep_ = std::move(step);
    if (!host_.questionPending()) askAboutFoundHost();
}

void ReplicationControl::askAboutFoundHost() {
    if (lanStep_.asking.empty()) {
        startAfterLanStep();
        return;
    }
    const auto& [host, found] = lanStep_.asking.front();
    // Name, fingerprint and computer are what the host claims: long words
    // of them wrap instead of pushing the rest out of the box.
    GuiWindow* box =
        MainMessageBox(BreakLongWords("Im LAN gefunden: " + host + " (" + found.name + ")\nFingerabdruck " +
                                          found.fingerprint + ", Rechner " + found.computer +
                                          "\n\nDieser Rechner ist noch kein Partner. Mit ihm replizieren?",
                                      kQuestionWordBytes),
                       "Neuer Rechner", MainBox::YesNo);
    if (!box) {
        lanStep_ = LanStep{};
        return;
    }
    host_.ask(WindowHost::NewHost, box, [this](GuiWindow*, int value) {
        if (!lanStep_.active || lanStep_.asking.empty()) return;
        auto [address, instance] = lanStep_.asking.front();
        lanStep_.asking.erase(lanStep_.asking.begin());
        bool yes = value == ModalResult::Yes;
        askedHosts_[address + "|" + instance.identity] = yes;
        // The session expects the identity agreed to: another one answering
        // at that address is not trusted.
        if (yes) lanStep_.run.partners.emplace_back(address, instance.identity);
        askAboutFoundHost();
    });
}

void ReplicationControl::startAfterLanStep() {
    Job run = std::move(lanStep_.run);
    lanStep_ = LanStep{};
    if (run.partners.empty()) {
        // Every host found was declined and none is known: nothing to run.
        SDL_Log("Replizieren: kein Rechner gewählt");
        log_.add("von Hand", "Keine Partner");
        showStatus("Replizieren: kein Rechner gewählt");
        return;
    }
    if (!startWorker(std::move(run), "replication")) {
        showStatus(std::string("Replikation nicht gestartet: ") + kNoThread);
        return;
    }
    showStatus("Replikation läuft ...");
}
