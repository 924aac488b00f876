// The recipients dialog: for whom a document is encrypted, or removing the
// encryption.
#pragma once

#include <string>
#include <vector>

#include "gui/window.h"
#include "store/kb_types.h"

class GuiTreeListCtrl;

// Result besides 1 (encrypt for `chosen()`) and 2: remove the encryption.
constexpr int DecryptResult = 4;

class EncryptDialog : public GuiDialog {
public:
    EncryptDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color bg, const std::string& text,
                  const std::vector<KbEncryptionKey>& keys, const std::vector<std::string>& preselected, bool encrypted,
                  const std::string& status);
    ~EncryptDialog() override = default;

    static int defaultWidth() { return 440; }
    static int defaultHeight() { return 380; }

    GuiTreeListCtrl* recipientList = nullptr;
    std::vector<KbEncryptionKey> keys;

    // The identity uuids of the selected rows, in the list's selection order.
    std::vector<std::string> chosen() const;
    void focusList();

    const char* className() const override { return "EncryptDialog"; }
    void onCommand(GuiEvent& event) override;
};

EncryptDialog* ChooseRecipients(const std::string& text, const std::vector<KbEncryptionKey>& keys,
                                const std::vector<std::string>& preselected, bool encrypted, const std::string& status);
