// A WindowHost without a window, for testing a component on its own: no
// SDL window, no X server. It holds the knowledge base, the identity and the
// settings a test gives it, and records what the component asks of the
// window (status texts, errors, questions, list refreshes, frames) for the
// test to look at. Dialogs and windows it cannot make: a component that
// opens one gets null, as from a window whose SDL gives none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/identity.h"
#include "core/ini_file.h"
#include "mainwindow/window_host.h"
#include "store/knowledge_base.h"

class FakeWindowHost : public WindowHost {
public:
    std::unique_ptr<KnowledgeBase> kb;
    Identity id;
    bool signs = true;
    IniFile ini;
    std::string iniPath, folder, fallback;

    // What the component asked of the window, in order.
    std::vector<std::string> statuses;
    std::vector<std::pair<std::string, std::string>> errors;
    std::vector<Pending> asked;
    Answer answer;  // the last question's
    int refreshes = 0, frames = 0, settingsSaved = 0;
    // Runs for refreshList, as the window would refresh its panes.
    std::function<void()> onRefresh;

    AppWindow* mainWindow() const override { return nullptr; }
    KnowledgeBase* knowledgeBase() override { return kb.get(); }
    const Identity& identity() const override { return id; }
    bool canSign() const override { return signs; }
    IniFile& settings() override { return ini; }
    bool saveSettings() override {
        ++settingsSaved;
        return true;
    }
    const std::string& settingsPath() const override { return iniPath; }
    const std::string& kbDirectory() const override { return folder; }
    const std::string& fallbackFolder() const override { return fallback; }
    std::string lastKnowledgeBasePath() const override { return ""; }
    void setStatus(const std::string& text) override { statuses.push_back(text); }
    void showError(const std::string& what, const std::string& why) override { errors.emplace_back(what, why); }
    void ask(Pending kind, GuiWindow* dialog, Answer next) override {
        if (!dialog) return;
        asked.push_back(kind);
        answer = std::move(next);
    }
    bool questionPending() const override { return false; }
    GuiDialog* openDialog(const std::string&, int, int, const std::function<GuiDialog*(AppWindow*)>&) override {
        return nullptr;
    }
    void requestFrame() override { ++frames; }
    void requestPassAt(uint32_t) override {}
    void wake() override {}
    void forgetWidgets(GuiObject*) override {}
    void forgetWidgets(GuiWindow*, GuiObject*) override {}
    AppWindow* createWindow(const std::string&, int, int, int, int) override { return nullptr; }
    void destroyLater(AppWindow*) override {}
    void refreshList() override {
        ++refreshes;
        if (onRefresh) onRefresh();
    }
    void markRead(const std::vector<std::string>&, bool) override {}
    void useKnowledgeBase(std::unique_ptr<KnowledgeBase> next) override { kb = std::move(next); }
    void reloadKnowledgeBase(const std::string&) override {}
    void closeKnowledgeBase() override { kb.reset(); }
    void showKbName() override {}
    void purgedOldVersions(int64_t, bool) override {}
};
