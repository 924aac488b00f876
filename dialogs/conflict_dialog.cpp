// The conflict dialog: the version table, the two previews and the choice.
#include "dialogs/conflict_dialog.h"

#include "controls/button.h"
#include "controls/label.h"
#include "controls/tree_list.h"
#include "dialogs/dialog_frame.h"
#include "editor/rich_text_editor.h"
#include "gui/engine.h"
#include "gui/events.h"
#include "kbd/form.h"
#include "kbd/kbd.h"
#include "richtext/kbd_conversion.h"

namespace {

// Ids the two buttons are created with and that onCommand finds in event.value; close() gets
// KeepResult or MergeResult instead.
constexpr int ConflictKeepButton = 337;
constexpr int ConflictMergeButton = 338;

// What a preview shows of one version: a design's definition as JSON code,
// any other document's body.
std::vector<KbdBlock> ConflictBody(const KbdDocument& document) {
    // For a design the placeholder text stays unless "$Definition" holds exactly one value and
    // that value is a string, so a malformed design still gives a preview.
    if (!KbIsDesign(document)) return document.body;
    KbdBlock code;
    code.kind = KbdBlock::Code;
    code.language = "json";
    code.text = "(keine Definition)";
    const KbdField* definition = KbdFindField(document, "$Definition");
    if (definition && definition->values.size() == 1 && definition->values[0].is_string())
        code.text = definition->values[0].get<std::string>();
    return {code};
}

}  // namespace

// Copies the versions, builds the controls from top to bottom and calls show() last, because
// show() needs the captions and editors to exist.
ConflictDialog::ConflictDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color background,
                               const std::string& header, const std::vector<Version>& versionsIn,
                               const std::function<void(RichTextEditor*)>& editorSetup)
    : GuiDialog(window_, id_, x_, y_, w_, h_, background), versions(versionsIn) {
    // Two columns with 12 px margins and an 8 px gap: for a width of 1100, half is 534, the left
    // column spans 12 to 546 and the right one 554 to 1088.
    const int half = (w_ - 32) / 2;
    isDesign = !versions.empty() && KbIsDesign(versions[0].document);
    addChild(new GuiLabel(nullptr, -1, 12, 12, w_ - 24, 20, DialogTextColour, header, GuiDefaultFont,
                          GuiLabel::LeftAligned));

    versionList = new GuiTreeListCtrl(nullptr, -1, 12, 40, w_ - 24, 120, DialogFieldColour, GuiDefaultFont);
    versionList->name = "versions";
    versionList->sortOnHeaderClick = true;
    for (const auto& [title, width] : {std::pair<const char*, int>{"Fassung", 70},
                                       {"Titel", 200},
                                       {"Autor", 140},
                                       {"Replik", 150},
                                       {"Zeitpunkt", 150},
                                       {"Zustand", 100}})
        versionList->addColumn(title, width);
    // The six columns above take 810 px and the list's margins 24; the last column gets the rest
    // less 20 px, which is 246 at a width of 1100.
    versionList->addColumn("Signatur", w_ - 854);
    addChild(versionList);
    for (size_t i = 0; i < versions.size(); ++i) {
        const Version& v = versions[i];
        // The item id is the index into versions. sync() reads that id rather than the row number,
        // so the choice stays right when a click on a header reorders the rows.
        versionList->addItem(-1, static_cast<int>(i),
                             {Letter(static_cast<int>(i)), v.document.title, v.info.author, v.replicaText, v.timeText,
                              v.info.deleted ? "Papierkorb" : "Inhalt", v.info.signature.text()});
    }
    if (!versions.empty()) versionList->setSelectedIndex(0, false);
    // With a single version both sides show version 0; the default of 1 would make show() index
    // past the end. An empty list is caught in show() itself.
    if (versions.size() < 2) rightIndex = 0;

    leftCaption =
        new GuiLabel(nullptr, -1, 12, 168, half, 20, DialogTextColour, "", GuiDefaultFont, GuiLabel::LeftAligned);
    leftCaption->name = "left_caption";
    addChild(leftCaption);
    rightCaption = new GuiLabel(nullptr, -1, half + 20, 168, half, 20, DialogTextColour, "", GuiDefaultFont,
                                GuiLabel::LeftAligned);
    rightCaption->name = "right_caption";
    addChild(rightCaption);

    // The editors end 8 px above the button row: at a height of 680 they span 192 to 635 and the
    // buttons start at 643.
    leftEditor = new RichTextEditor(nullptr, -1, 12, 192, half, h_ - 237);
    leftEditor->name = "version_left";
    rightEditor = new RichTextEditor(nullptr, -1, half + 20, 192, half, h_ - 237);
    rightEditor->name = "version_right";
    for (RichTextEditor* editor : {leftEditor, rightEditor}) {
        addChild(editor);
        editor->setReadOnly(true);
        // The setup is optional. It runs once per editor, before show() puts the first document
        // into either of them.
        if (editorSetup) editorSetup(editor);
    }

    auto button = [&](const char* caption, int buttonId, int bx, const char* name_, std::string tooltip_) {
        auto* b =
            new GuiButton(nullptr, buttonId, bx, h_ - 37, 170, 25, DialogButtonColour, caption, GuiDefaultFont, 0);
        b->name = name_;
        b->tooltip = std::move(tooltip_);
        addChild(b);
    };
    button("Linke behalten", ConflictKeepButton, 12, "keep_version",
           "Die linke Fassung gilt, die anderen werden abgelöst (bleiben in der Geschichte)");
    button("Linke bearbeiten ...", ConflictMergeButton, 190, "merge_version",
           isDesign ? "Die linke Definition im Dialog bearbeiten und zusammenführen; Speichern löst den Konflikt"
                    : "Die linke Fassung im Bearbeitungsfenster zusammenführen; Speichern löst den Konflikt");
    // Id 0 matches neither constant, so onCommand closes nothing for it; AddOkCancelButtons gives
    // its "Abbrechen" button the same id.
    button("Abbrechen", 0, w_ - 182, "cancel", "");
    show();
}

ConflictDialog::~ConflictDialog() = default;

std::string ConflictDialog::Letter(int n) {
    if (n >= 0 && n <= 25) return std::string(1, static_cast<char>('A' + n));
    return std::to_string(n + 1);
}

// The index must be valid for versions, as it is used unchecked. The side is derived by comparing
// it with leftIndex, so leftIndex has to be up to date before the call.
std::string ConflictDialog::caption(int index) const {
    const Version& v = versions[static_cast<size_t>(index)];
    std::string text = index == leftIndex ? "Links: " : "Rechts: ";
    text += Letter(index) + " – " + v.info.author + ", " + v.timeText;
    if (v.info.deleted) text += " (Papierkorb, letzter Inhalt)";
    return text;
}

// Refills captions and previews from leftIndex and rightIndex. Both are used unchecked: the
// constructor and sync() keep them within versions.
void ConflictDialog::show() {
    if (versions.empty()) return;
    leftCaption->setValueText(caption(leftIndex));
    rightCaption->setValueText(caption(rightIndex));
    leftEditor->setDocument(RtFromKbd(ConflictBody(versions[static_cast<size_t>(leftIndex)].document)));
    rightEditor->setDocument(RtFromKbd(ConflictBody(versions[static_cast<size_t>(rightIndex)].document)));
}

// Takes over the table's selection: the newly selected version goes left and the former left one
// moves right. From left 0 and right 1, selecting version 2 gives left 2 and right 0; selecting 0
// again gives left 0 and right 2.
void ConflictDialog::sync() {
    if (!versionList->getSelectedItem()) return;
    const int r = versionList->getSelectedId();
    // An unchanged selection must end here: sync() runs after every event, and going on would put
    // the same version on both sides and reload both editors each time.
    if (r == leftIndex || r < 0 || r >= static_cast<int>(versions.size())) return;
    rightIndex = leftIndex;
    leftIndex = r;
    show();
}

void ConflictDialog::handleEvent(GuiEvent& event) {
    // The base class goes first so that the list has handled the event before sync() reads its
    // selection.
    GuiWindow::handleEvent(event);
    sync();
}

void ConflictDialog::onCommand(GuiEvent& event) {
    // Brings leftIndex up to the selected row before the dialog closes, since both results refer
    // to leftIndex.
    sync();
    if (event.command != ButtonCommand) return;
    if (event.value == ConflictKeepButton)
        close(KeepResult);
    else if (event.value == ConflictMergeButton)
        close(MergeResult);
}

// The dialog copies the versions and calls editorSetup only while it is being constructed, so
// neither argument has to outlive this call.
ConflictDialog* ShowConflict(const std::string& header, const std::vector<ConflictDialog::Version>& versions,
                             const std::function<void(RichTextEditor*)>& editorSetup) {
    return OpenAppDialog<ConflictDialog>("Konflikt lösen", 1100, 680, [&](AppWindow* window) {
        return new ConflictDialog(window, -1, 0, 0, 1100, 680, DialogBackground, header, versions, editorSetup);
    });
}
