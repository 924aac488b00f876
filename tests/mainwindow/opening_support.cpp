// The opening and identity test fixture.
#include "tests/mainwindow/opening_support.h"

#include <filesystem>
#include <stdexcept>

#include "controls/label.h"
#include "controls/status_bar.h"
#include "controls/text_ctrl.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

// Sets up a main window over a folder of its own and drives it through its dialogs. The settings
// file and the folder "kbs" exist before the window is made, and start() then hands over the
// settings before it loads the identity. answer() and accept() act on whichever dialog the window
// holds as pending, and drain the window afterwards so that callers can check the outcome at once.
// Lookups give null or empty text when nothing matches, while a missing pending dialog or a worker
// that does not end throws and so fails the test.
OpeningWindow::OpeningWindow(const std::string& name) {
    folder = FreshFolder(name);
    settingsPath = folder + "/tavri.ini";
    idPath = folder + "/ich.id";
    kbs = folder + "/kbs";
    WriteFile(settingsPath, "[KnowledgeBase]\nFolder=kbs\n");
    std::filesystem::create_directories(kbs);
    window = std::make_unique<RecordingMainWindow>();
}

// Members go in reverse order of declaration, which would end the log before the window; the reset
// lets the window go while the log still collects.
OpeningWindow::~OpeningWindow() { window.reset(); }

void OpeningWindow::start() {
    window->useSettings(settingsPath);
    window->loadIdentity(idPath);
}

AppWindow* OpeningWindow::dialogWindow(const std::string& title) const {
    for (const auto& [id, app] : window->windows)
        if (app != MainAppWindow && app->title == title) return app;
    return nullptr;
}

GuiObject* OpeningWindow::named(AppWindow* in, const std::string& name) const {
    return in && in->root ? in->root->findByName(name) : nullptr;
}

std::string OpeningWindow::valueOf(AppWindow* in, const std::string& name) const {
    // Stays empty for a missing control as well as for an empty value, so a check against "" does
    // not prove that the control exists.
    std::string out;
    if (GuiObject* object = named(in, name)) object->getValueText(out);
    return out;
}

void OpeningWindow::settleWorker() {
    if (!window->runUntilTheWorkerIsDone()) throw std::runtime_error("the worker did not end");
}

void OpeningWindow::answer(int value) {
    auto* dialog = dynamic_cast<GuiDialog*>(A::pendingDialog(*window));
    if (!dialog) throw std::runtime_error("no pending dialog");
    dialog->close(value);
    window->drain();
}

void OpeningWindow::accept(const std::string& control, const std::string& text) {
    auto* dialog = dynamic_cast<GuiDialog*>(A::pendingDialog(*window));
    if (!dialog) throw std::runtime_error("no pending dialog");
    // Controls the dialog lacks are skipped: "password" also fills "password_repeat", but only
    // where there is such a field.
    if (GuiObject* field = dialog->findByName(control)) field->setValueText(text);
    if (GuiObject* repeat = dialog->findByName(control + "_repeat")) repeat->setValueText(text);
    // The dialog may refuse the input and stay pending, as with a wrong password, so callers check
    // what became of it.
    dialog->onAccept();
    window->drain();
}

std::string OpeningWindow::status() const { return A::statusBar(*window)->getText(0); }

void OpeningWindow::makeKb(const std::string& path, const std::string& name, const Identity& id, bool encrypt) {
    std::string reason;
    if (!KnowledgeBase::create(path, name, id, reason, "", encrypt)) throw std::runtime_error(reason);
}

Identity ProtectedIdentity(const std::string& name, const std::string& password) {
    Identity id;
    std::string reason;
    // The password is set only on an identity that was made, so the reason thrown belongs to the
    // step that failed.
    if (!Identity::create(name, id, reason) || !id.setPassword(password, reason, IdentityKdf{64, 1, 1}))
        throw std::runtime_error(reason);
    return id;
}

std::string PromptOf(AppWindow* dialog) {
    auto* label = dialog && dialog->root && !dialog->root->children.empty()
                      ? dynamic_cast<GuiLabel*>(dialog->root->children[0])
                      : nullptr;
    return label ? label->text : "";
}
