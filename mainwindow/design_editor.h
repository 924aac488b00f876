// Creating and editing designs: the name of a new form or view, its design
// document made from the definition template, the definition editor a
// design opens in (also one version of a design in conflict), the check that
// keeps a faulty definition or a taken name in the editor, and the save.
// Owns no state: what the editor was opened on travels in the question's
// answer, so a design changed by replication while the editor is open is
// saved beside that change, never over it. GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "kbd/kbd.h"

class DesignCatalogue;
class WindowHost;

class DesignEditor {
public:
    // What the editor was opened on.
    struct EditedDesign {
        std::string id;
        bool isView = false;
        KbdDocument document;            // as loaded, or the version in conflict
        std::string baseRevision;        // the revision it was loaded at
        std::vector<std::string> heads;  // a conflict's heads as shown; empty otherwise
    };

    DesignEditor(WindowHost& host, DesignCatalogue& designs);

    // Asks for the name of a new form (or view).
    void askNewForm(bool isView);
    // A design of that name from the template, then its editor; nothing for
    // an empty name, a box for a taken one.
    void createForm(bool isView, const std::string& name);
    // Opens the definition editor on the design, or on one version of it in
    // conflict (`heads`: those the user saw); OK saves it.
    void editForm(const std::string& id, const KbdDocument* version, const std::vector<std::string>& heads = {});
    // Why the editor may not close with this text ("" when it may): a parse
    // error, or a name another design of the kind has.
    std::string checkDefinition(const EditedDesign& edited, const std::string& text);
    // Stores the text as a new revision on the one the editor started from
    // (a change replicated in meanwhile stays beside it as a conflict), or
    // as the resolution of the design's conflict; false after a box said why.
    bool saveForm(const EditedDesign& edited, const std::string& text);

private:
    WindowHost& host_;
    DesignCatalogue& designs_;
};
