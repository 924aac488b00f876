// The command names screenplays use for the toolkit's command ids. Alone in
// its file so that the screenplay loader can be built without the widgets.
#include "gui/events.h"

const GuiCommandName GuiCommandNames[] = {
    {"button", ButtonCommand},
    {"menu", MenuCommand},
    {"image_panel", ImagePanelCommand},
    {"combobox_changed", ComboBoxChangedCommand},
    {"slider_changed", SliderChangedCommand},
    {"context_menu", ContextMenuCommand},
    {"modal_closed", DialogClosedCommand},
    {"propertygrid_changed", PropertyGridChangedCommand},
    {"treelist_selected", TreeListSelectedCommand},
    {"treelist_expanded", TreeListExpandedCommand},
    {"notebook_close", NotebookCloseCommand},
    {"treelist_sorted", TreeListSortedCommand},
    {"treelist_column_resized", TreeListColumnResizedCommand},
    {nullptr, 0},
};
