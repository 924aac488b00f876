// The computers found on the LAN or known as partners, with the ways on:
// list one computer's knowledge bases, name another computer, search again.
#pragma once

#include <string>
#include <vector>

#include "gui/window.h"

class GuiLabel;
class GuiTreeListCtrl;

class HostSearchDialog : public GuiDialog {
public:
    struct Row {
        std::string address;
        std::string computerName;
        std::string id;
        std::string origin;
    };

    static constexpr int OtherHostResult = 304;
    static constexpr int ListKbsResult = 305;
    static constexpr int SearchAgainResult = 306;

    HostSearchDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color background,
                     const std::string& header);
    ~HostSearchDialog() override;

    GuiTreeListCtrl* list = nullptr;
    GuiLabel* statusLabel = nullptr;
    std::vector<Row> rows;

    // Refills the list and starts on the first row.
    void setRows(const std::vector<Row>& rows);
    void setStatus(const std::string& text);
    // The index into the rows last given; -1 for none.
    int selectedRow() const;

    const char* className() const override { return "HostSearchDialog"; }
    void onCommand(GuiEvent& event) override;
};

// Opens the dialog modal over the main window ("Neue Replik", 1000 x 340);
// null when the window cannot be made.
HostSearchDialog* ShowHostSearch(const std::string& header);
