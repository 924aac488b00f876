// The chooser dialogs' shared frame: a refill starts on the row asked for,
// found by its id however the list is sorted.
#include "dialogs/list_dialog.h"

#include <gtest/gtest.h>

#include "dialogs/dialog_frame.h"
#include "tests/dialogs/dialog_clicks_support.h"

namespace {

// The frame with one column of names and nothing of a chooser's own.
class NameListDialog : public ListDialog {
public:
    // A single column, 356 wide in a dialog of 400, is enough, since just the filling and the
    // selection are under test.
    explicit NameListDialog(AppWindow* window_)
        : ListDialog(window_, -1, 0, 0, 400, 300, DialogBackground, "Namen:", "names", {{"Name", 356}},
                     "names_status") {}
    void show(const std::vector<std::string>& names, int start) {
        // The frame asks for the cells of each row by index; start is an index into names as well,
        // not a position on screen.
        fillRows(
            names.size(), [&](size_t i) { return std::vector<std::string>{names[i]}; }, start);
    }
    const char* className() const override { return "NameListDialog"; }
};

TEST(ListDialog, RefillStartsOnTheRowAskedForWhereverSortingPutIt) {
    DialogHostApp app;
    const std::vector<std::string> names{"Berta", "Anton", "Cäsar"};
    const struct {
        const char* what;
        int sortColumn;  // -1: as given
        bool ascending;
        // Descending order is Cäsar, Berta, Anton, so start 0 (Berta) is in the middle row.
        // Ascending order is Anton, Berta, Cäsar, so start 1 (Anton) is on top.
        int start;
        // Equals start when that names a row. Both -1 and 3, one past the last index 2, leave
        // nothing selected.
        int selected;
    } cases[] = {
        {"as given", -1, true, 1, 1},
        {"descending: Berta is the middle row", 0, false, 0, 0},
        {"ascending: Anton is the top row", 0, true, 1, 1},
        {"no start", 0, true, -1, -1},
        {"start past the rows", 0, true, 3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* dialog = OpenAppDialog<NameListDialog>("Namen", 400, 300,
                                                     [](AppWindow* window) { return new NameListDialog(window); });
        ASSERT_NE(dialog, nullptr);
        app.expect(dialog);
        // Filled without a start and then sorted, so that the second fill meets a list whose
        // sorting is already set.
        dialog->show(names, -1);
        dialog->list->sortBy(c.sortColumn, c.ascending);
        dialog->show(names, c.start);
        EXPECT_EQ(dialog->selectedRow(), c.selected);
        if (c.selected >= 0) {
            ASSERT_NE(dialog->list->getSelectedItem(), nullptr);
            // Compares the name too, so the reported index and the highlighted item have to agree.
            EXPECT_EQ(dialog->list->getSelectedItem()->cells[0], names[static_cast<size_t>(c.selected)]);
        }
        // Closes the dialog before the next case opens another.
        DialogKey(app, dialog, SDLK_ESCAPE);
    }
}

}  // namespace
