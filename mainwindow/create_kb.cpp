// New knowledge bases: the name dialog with its encryption check box and the
// creation of the file in the knowledge-base folder.
#include <SDL.h>

#include "controls/button.h"
#include "controls/input_box.h"
#include "controls/text_ctrl.h"
#include "core/files.h"
#include "gui/engine.h"
#include "mainwindow/identity_flows.h"
#include "mainwindow/kb_files.h"
#include "replication/kb_build_aside.h"
#include "replication/kb_directory.h"

void KnowledgeBaseFiles::askKbName(const std::string& prompt, const std::string& title, const std::string& defaultName,
                                   bool encrypt, Pending kind,
                                   std::function<void(GuiWindow* dialog, bool encrypt)> accepted) {
    const int w = 460, h = GuiInputDialog::defaultHeight(0) + 33;
    GuiDialog* dialog = host_.openDialog(title, w, h, [&](AppWindow* window) {
        return new GuiInputDialog(window, -1, 0, 0, w, h, SDL_Color{200, 200, 200, 255}, prompt, defaultName, 0);
    });
    if (!dialog) return;
    auto* box = new GuiCheckBox(dialog, -1, 12, 76, 436, 25, SDL_Color{200, 200, 200, 255},
                                "Verschlüsseln (nur mit dieser ID zu öffnen)", GuiDefaultFont, 0);
    dialog->addChild(box);
    box->name = "encrypt";
    box->setValueText(encrypt ? "1" : "0");
    dialog->setFocus(static_cast<GuiInputDialog*>(dialog)->input);
    // The box is the dialog's child: it is still there when the answer comes.
    host_.ask(kind, dialog, [box, accepted = std::move(accepted)](GuiWindow* answered, int value) {
        if (value != ModalResult::OK || !accepted) return;
        std::string checked;
        box->getValueText(checked);
        accepted(answered, checked == "1");
    });
}

void KnowledgeBaseFiles::askNewKnowledgeBase() {
    SDL_Log("Neue Datenbank: Ordner %s", newKbDirectory().c_str());
    askKbName("Name der neuen Datenbank:", "Neue Datenbank", "Wissen", false, WindowHost::NewKbName,
              [this](GuiWindow* dialog, bool encrypt) { takeNewKbName(dialog, encrypt); });
}

void KnowledgeBaseFiles::takeNewKbName(GuiWindow* dialog, bool encrypt) {
    auto* box = dynamic_cast<GuiInputDialog*>(dialog);
    std::string name = box ? TrimSpace(box->getValue()) : std::string();
    std::string reason;
    if (!KnowledgeBase::validName(name, reason)) {
        host_.showError("Datenbank nicht angelegt", reason);
        return;
    }
    std::string dir = newKbDirectory();
    Utf8CreateDirectories(dir);  // a failure shows when the file is made
    std::string path = NetReplicaPath(dir, name);
    // Built aside and renamed into place: a run killed meanwhile leaves no
    // half-made file that the folder would list.
    std::unique_ptr<KnowledgeBase> kb = KbCreateAside(path, name, identity_.identity(), encrypt, reason);
    if (!kb) {
        host_.showError("Datenbank nicht angelegt", reason);
        return;
    }
    SDL_Log("Datenbank angelegt: %s%s", path.c_str(), encrypt ? " (verschlüsselt)" : "");
    host_.useKnowledgeBase(std::move(kb));
}
