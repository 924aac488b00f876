// The conflict dialog: version letters, the table's cells, picked versions
// moving to the left (also in a sorted table), design documents shown as
// their definition, and the result codes with the left version read.
#include "dialogs/conflict_dialog.h"

#include <gtest/gtest.h>

#include "controls/button.h"
#include "controls/label.h"
#include "controls/tree_list.h"
#include "editor/rich_text_editor.h"
#include "tests/dialogs/dialog_clicks_support.h"

namespace {

using Version = ConflictDialog::Version;

// The length of the author's name becomes the last digit of the minute, so versions get different
// times without a further argument: Anna 10:04, Bernd 10:05. Names need fewer than ten letters for
// the time to stay well formed.
Version MakeVersion(const std::string& author, const std::string& body, bool deleted = false) {
    Version v;
    v.info.author = author;
    v.info.deleted = deleted;
    v.info.signature.state = KbSignatureInfo::Unsigned;
    v.document.title = "Einkauf";
    KbdBlock paragraph;
    KbdRun run;
    run.text = body;
    paragraph.runs.push_back(run);
    v.document.body.push_back(paragraph);
    v.replicaText = "Replik von " + author;
    v.timeText = "17.12.2026 10:0" + std::to_string(author.size());
    return v;
}

Version MakeDesign(const std::string& author, const std::vector<nlohmann::json>& definition) {
    Version v = MakeVersion(author, "");
    // MakeVersion has already added a paragraph, which a design must not have.
    v.document.body.clear();
    v.document.fields.push_back(KbdField{"$Design", "text", {"form"}, nullptr});
    // An empty list leaves the field out altogether, so a missing definition can be tested apart
    // from one with several values.
    if (!definition.empty()) v.document.fields.push_back(KbdField{"$Definition", "text", definition, nullptr});
    return v;
}

std::string ValueOf(const GuiObject* object) {
    std::string text;
    object->getValueText(text);
    return text;
}

TEST(ConflictLetters, LettersThenNumbers) {
    // Index 25 is the last letter. From 26 on the text is the index plus one, so 'Z' is followed
    // by '27'.
    const std::pair<int, const char*> cases[] = {{0, "A"}, {1, "B"}, {25, "Z"}, {26, "27"}, {99, "100"}};
    for (const auto& [n, letter] : cases) EXPECT_EQ(ConflictDialog::Letter(n), letter) << n;
}

class ConflictDialogTest : public ::testing::Test {
protected:
    // Shows the dialog and lets the host work off its pending events before a test looks at it.
    // The setup callback counts its calls and checks that the editor it receives is read-only by
    // then.
    ConflictDialog* open(const std::vector<Version>& versions) {
        setups = 0;
        ConflictDialog* dialog =
            ShowConflict("„Einkauf“ hat mehrere gültige Fassungen:", versions, [this](RichTextEditor* editor) {
                ++setups;
                EXPECT_TRUE(editor->readOnly);
            });
        EXPECT_NE(dialog, nullptr);
        app.expect(dialog);
        // The left index is noted at the moment of the answer, so a test can check it after the
        // dialog has closed without touching the dialog again.
        app.onAnswer = [this](GuiDialog* d, int) { answerLeft = static_cast<ConflictDialog*>(d)->leftIndex; };
        app.drain();
        return dialog;
    }
    // Caption and content are joined into one text, so a comparison also catches a caption that
    // moved without its editor.
    static std::string left(ConflictDialog* d) { return ValueOf(d->leftCaption) + " = " + ValueOf(d->leftEditor); }
    static std::string right(ConflictDialog* d) { return ValueOf(d->rightCaption) + " = " + ValueOf(d->rightEditor); }
    DialogHostApp app;
    int setups = 0;
    int answerLeft = -1;
};

TEST_F(ConflictDialogTest, PickedVersionMovesLeft) {
    ConflictDialog* dialog = open({MakeVersion("Anna", "Milch"), MakeVersion("Bernd", "Brot", true)});
    // One setup call for the left editor and one for the right.
    EXPECT_EQ(setups, 2);
    EXPECT_EQ(dialog->versionList->getItem(0)->cells,
              (std::vector<std::string>{"A", "Einkauf", "Anna", "Replik von Anna", "17.12.2026 10:04", "Inhalt",
                                        "unsigniert"}));
    EXPECT_EQ(dialog->versionList->getItem(1)->cells[5], "Papierkorb");
    EXPECT_EQ(left(dialog), "Links: A – Anna, 17.12.2026 10:04 = Milch");
    EXPECT_EQ(right(dialog), "Rechts: B – Bernd, 17.12.2026 10:05 (Papierkorb, letzter Inhalt) = Brot");
    EXPECT_TRUE(DialogScreenshot(dialog, "conflict_dialog"));

    // The picked version goes to the left and the one that stood there moves to the right: from 0
    // and 1 to 1 and 0.
    DialogClickItem(app, dialog, dialog->versionList, 1);
    EXPECT_EQ(dialog->leftIndex, 1);
    EXPECT_EQ(dialog->rightIndex, 0);
    EXPECT_EQ(left(dialog), "Links: B – Bernd, 17.12.2026 10:05 (Papierkorb, letzter Inhalt) = Brot");
    EXPECT_EQ(right(dialog), "Rechts: A – Anna, 17.12.2026 10:04 = Milch");
    DialogClickItem(app, dialog, dialog->versionList, 0);
    EXPECT_EQ(dialog->leftIndex, 0);
    EXPECT_EQ(dialog->rightIndex, 1);
    DialogClickItem(app, dialog, dialog->versionList, 0);
    EXPECT_EQ(dialog->rightIndex, 1) << "picking the left one again changes nothing";

    ASSERT_TRUE(DialogClick(app, dialog, "merge_version"));
    EXPECT_EQ(app.dialogResult, 321);
    // The answer carries the left version as it stood after the clicks, back at A.
    EXPECT_EQ(answerLeft, 0);
}

TEST_F(ConflictDialogTest, ThreeVersionsInASortedTable) {
    ConflictDialog* dialog =
        open({MakeVersion("Carla", "eins"), MakeVersion("Anna", "zwei"), MakeVersion("Bernd", "drei")});
    // Sorting changes the rows on screen but not the item numbers: item 1, Anna, is now the top
    // row. The clicks below name items, not rows.
    DialogClickHeader(app, dialog, dialog->versionList, 2);  // "Autor": Anna, Bernd, Carla
    ASSERT_EQ(dialog->versionList->getItem(DialogTopItem(dialog->versionList))->cells[2], "Anna");
    // Starting from left 0 and right 1, picking 2 gives left 2 and right 0. Picking 1 then gives
    // left 1 and right 2, so version 0 is no longer shown.
    DialogClickItem(app, dialog, dialog->versionList, 2);  // C (Bernd)
    DialogClickItem(app, dialog, dialog->versionList, 1);  // B (Anna)
    EXPECT_EQ(dialog->leftIndex, 1);
    EXPECT_EQ(dialog->rightIndex, 2);
    EXPECT_EQ(ValueOf(dialog->leftEditor), "zwei");
    ASSERT_TRUE(DialogClick(app, dialog, "keep_version"));
    EXPECT_EQ(app.dialogResult, 320);
    EXPECT_EQ(answerLeft, 1);
}

TEST_F(ConflictDialogTest, SingleVersionOnBothSides) {
    ConflictDialog* dialog = open({MakeVersion("Anna", "Milch")});
    // With nothing to compare against, the right side shows the same version as the left.
    EXPECT_EQ(dialog->rightIndex, 0);
    EXPECT_EQ(left(dialog), "Links: A – Anna, 17.12.2026 10:04 = Milch");
    EXPECT_EQ(right(dialog), left(dialog));
    DialogKey(app, dialog, SDLK_RETURN);
    // The result is neither 320 nor 321, the codes of the keep and merge buttons, so a stray
    // Return cannot settle the conflict.
    EXPECT_EQ(app.dialogResult, 1) << "Return decides nothing";
}

TEST_F(ConflictDialogTest, DesignsShowTheirDefinition) {
    // Three kinds of design: one definition value, no definition field, and a field with two
    // values.
    ConflictDialog* dialog =
        open({MakeDesign("Anna", {"{\"name\":\"Notiz\"}"}), MakeDesign("Bernd", {}), MakeDesign("Carla", {"a", "b"})});
    EXPECT_TRUE(dialog->isDesign);
    EXPECT_EQ(ValueOf(dialog->leftEditor), "{\"name\":\"Notiz\"}");
    EXPECT_EQ(ValueOf(dialog->rightEditor), "(keine Definition)");
    // The definition must arrive as a single JSON code block, not as ordinary paragraphs.
    ASSERT_EQ(dialog->leftEditor->doc.blocks.size(), 1u);
    EXPECT_EQ(dialog->leftEditor->doc.block(0).kind, RtBlock::Code);
    EXPECT_EQ(dialog->leftEditor->doc.block(0).language, "json");
    // Picking Carla puts the field with two values on the left. It gets the same placeholder as a
    // missing one instead of showing one of the two.
    DialogClickItem(app, dialog, dialog->versionList, 2);
    EXPECT_EQ(ValueOf(dialog->leftEditor), "(keine Definition)") << "two values are no definition";
    auto* merge = static_cast<GuiButton*>(dialog->findByName("merge_version"));
    EXPECT_EQ(merge->tooltip,
              "Die linke Definition im Dialog bearbeiten und zusammenführen; Speichern löst den Konflikt");
    ASSERT_TRUE(DialogClick(app, dialog, "cancel"));
    // The cancel button and the Escape key end with the same code, 2.
    EXPECT_EQ(app.dialogResult, 2);
}

TEST_F(ConflictDialogTest, EscapeCancels) {
    ConflictDialog* dialog = open({MakeVersion("Anna", "Milch"), MakeVersion("Bernd", "Brot")});
    DialogKey(app, dialog, SDLK_ESCAPE);
    EXPECT_EQ(app.dialogResult, 2);
}

}  // namespace
