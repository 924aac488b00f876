// The knowledge-base chooser: the files of the knowledge-base folder in a
// list, for opening, deleting or copying one of them.
#pragma once

#include <string>
#include <vector>

#include "dialogs/list_dialog.h"

class KbListDialog : public ListDialog {
public:
    struct Row {
        std::string name;
        bool netReplication = false;
        std::string file;      // file name, with " (verschlüsselt)" for an encrypted file
        bool current = false;  // open in the main window
    };

    KbListDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color background, const std::string& header,
                 const std::string& buttonCaption);

    // Set by the owner before setRows: start on the open file instead of the
    // first one that is not open.
    bool preferCurrent = false;
    std::vector<Row> rows;

    void setRows(const std::vector<Row>& rows);

    const char* className() const override { return "KbListDialog"; }
};

// Opens the chooser modal over the main window (720 x 420); null when the
// window cannot be made.
KbListDialog* ShowKbList(const std::string& title, const std::string& header, const std::string& buttonCaption);
