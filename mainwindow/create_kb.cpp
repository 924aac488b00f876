// New knowledge bases: the name dialog with its encryption check box and the
// creation of the file in the knowledge-base folder.
#include <SDL.h>

#include "controls/button.h"
#include "controls/input_box.h"
#include "controls/text_ctrl.h"
#include "core/files.h"
#include "mainwindow/main_window.h"
#include "replication/kb_directory.h"

void MainWindow::askKbName(const std::string& prompt, const std::string& title, const std::string& defaultName,
                           bool encrypt) {
    const int w = 460, h = GuiInputDialog::defaultHeight(0) + 33;
    GuiDialog* dialog = openDialogWindow(title, w, h, [&](AppWindow* window) {
        return new GuiInputDialog(window, -1, 0, 0, w, h, SDL_Color{200, 200, 200, 255}, prompt, defaultName, 0);
    });
    if (!dialog) {
        pendingKind = None;
        return;
    }
    auto* box = new GuiCheckBox(dialog, -1, 12, 76, 436, 25, SDL_Color{200, 200, 200, 255},
                                "Verschlüsseln (nur mit dieser ID zu öffnen)", GuiDefaultFont, 0);
    dialog->addChild(box);
    box->name = "encrypt";
    box->setValueText(encrypt ? "1" : "0");
    kbEncryptBox = box;
    dialog->setFocus(static_cast<GuiInputDialog*>(dialog)->input);
    pendingDialog = dialog;
}

bool MainWindow::takeKbEncrypt() {
    if (!kbEncryptBox) return false;
    std::string value;
    kbEncryptBox->getValueText(value);
    kbEncryptBox = nullptr;
    return value == "1";
}

void MainWindow::askNewKnowledgeBase() {
    SDL_Log("Neue Datenbank: Ordner %s", newKbDirectory().c_str());
    pendingKind = NewKbName;
    askKbName("Name der neuen Datenbank:", "Neue Datenbank", "Wissen", false);
}

void MainWindow::takeNewKbName(GuiWindow* dialog) {
    bool encrypt = takeKbEncrypt();
    auto* box = dynamic_cast<GuiInputDialog*>(dialog);
    std::string name = box ? TrimSpace(box->getValue()) : std::string();
    std::string reason;
    if (!KnowledgeBase::validName(name, reason)) {
        showError("Datenbank nicht angelegt", reason);
        return;
    }
    std::string dir = newKbDirectory();
    Utf8CreateDirectories(dir);  // a failure shows when the file is made
    std::string path = NetReplicaPath(dir, name);
    std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::create(path, name, identity, reason, "", encrypt);
    if (!kb) {
        showError("Datenbank nicht angelegt", reason);
        return;
    }
    SDL_Log("Datenbank angelegt: %s%s", path.c_str(), encrypt ? " (verschlüsselt)" : "");
    useKnowledgeBase(std::move(kb));
}
