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

// One identity a document can be encrypted for: its newest encryption key,
// and the fingerprint of the identity itself, the number that Extras → ID
// and the grants show for it. The key's own would be a second number for
// the same person, which nobody could check.
struct EncryptRecipient {
    KbEncryptionKey key;
    std::string fingerprint;
};

class EncryptDialog : public GuiDialog {
public:
    EncryptDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color bg, const std::string& text,
                  const std::vector<EncryptRecipient>& recipients, const std::vector<std::string>& preselected,
                  bool encrypted, const std::string& status);
    ~EncryptDialog() override = default;

    // Wide enough for a whole fingerprint beside the name.
    static int defaultWidth() { return 580; }
    static int defaultHeight() { return 380; }

    GuiTreeListCtrl* recipientList = nullptr;
    std::vector<EncryptRecipient> recipients;

    // The identity uuids of the selected rows, in the list's selection order.
    std::vector<std::string> chosen() const;
    void focusList();

    const char* className() const override { return "EncryptDialog"; }
    void onCommand(GuiEvent& event) override;
};

EncryptDialog* ChooseRecipients(const std::string& text, const std::vector<EncryptRecipient>& recipients,
                                const std::vector<std::string>& preselected, bool encrypted, const std::string& status);
