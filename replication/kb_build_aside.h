// Knowledge-base files made aside: built in a hidden folder of their own
// beside their target and renamed to the target's name only when complete,
// so that a run killed on the way leaves nothing under that name and nothing
// a listing of the folder shows (it lists files only). The import and a new
// knowledge base of the window are made this way.
#pragma once

#include <memory>
#include <string>

class Identity;
class KnowledgeBase;

// The hidden folder of one run: "<prefix>XXXXXX" beside the target (mode
// 0700, so the half-made file stays private), locked (flock) while the run
// lives so that a later run can tell a leftover of a dead one from the work
// of one still running. Making it first removes the leftovers of dead runs
// with the same prefix; the folder goes, with what is in it, when the owner
// does.
class KbBuildAside {
public:
    // Throws with a German reason when the folder cannot be made.
    KbBuildAside(const std::string& target, const std::string& prefix);
    ~KbBuildAside();
    KbBuildAside(const KbBuildAside&) = delete;
    KbBuildAside& operator=(const KbBuildAside&) = delete;

    // Where the file is built: the target's file name in the hidden folder.
    const std::string& buildPath() const { return buildPath_; }
    // The built file, closed by its maker, synced whole and renamed to the
    // target, never over an entry that appeared there meanwhile (then
    // `existsReason` + the target). Throws with a German reason.
    void place(const std::string& existsReason);

private:
    void remove();

    std::string target_;
    std::string folder_;
    std::string buildPath_;
    int lock_ = -1;
};

// A new, empty knowledge base at `path`, made aside (KnowledgeBase::create's
// arguments, checks and reasons) and opened there; null with the reason.
std::unique_ptr<KnowledgeBase> KbCreateAside(const std::string& path, const std::string& name, const Identity& identity,
                                             bool encrypt, std::string& err);
