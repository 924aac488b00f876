// The knowledge bases one computer offers, and whether each is here already;
// the user picks one to fetch as a new replica or to replicate with.
#pragma once

#include <string>
#include <vector>

#include "dialogs/list_dialog.h"

class FetchReplicaDialog : public ListDialog {
public:
    struct Row {
        std::string name;
        std::string localPath;  // the local file that replicates it; empty when none
    };

    FetchReplicaDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color background,
                       const std::string& header);

    std::vector<Row> rows;

    // Refills the list and starts on the first knowledge base not here yet.
    void setRows(const std::vector<Row>& rows);

    const char* className() const override { return "FetchReplicaDialog"; }
};

// Opens the dialog modal over the main window ("Datenbanken auf dem Rechner",
// 760 x 340); null when the window cannot be made.
FetchReplicaDialog* ShowFetchReplica(const std::string& header);
