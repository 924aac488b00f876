// The computers found on the LAN or known as partners, with the ways on:
// list one computer's knowledge bases, name another computer, search again.
#pragma once

#include <string>
#include <vector>

#include "dialogs/list_dialog.h"

class HostSearchDialog : public ListDialog {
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

    std::vector<Row> rows;

    // Refills the list and starts on the first row.
    void setRows(const std::vector<Row>& rows);

    const char* className() const override { return "HostSearchDialog"; }
};

// Opens the dialog modal over the main window ("Neue Replik", 1000 x 340);
// null when the window cannot be made.
HostSearchDialog* ShowHostSearch(const std::string& header);
