// The compiled-in German catalog is registered before main without anyone
// asking: this binary calls nothing of the translation code but GuiTr, so the
// catalog must have been linked in and registered by static initialisation.
#include "gui/translation.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(TranslationStartup, GermanIsThereBeforeAnyoneAsks) {
    // The language is read on the first lookup, so setting it here is in time.
    unsetenv("LANGUAGE");
    unsetenv("LC_MESSAGES");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_STREQ(GuiTr("Cancel"), "Abbrechen");
    EXPECT_STREQ(GuiTr("Home"), "Persönlicher Ordner");
    EXPECT_STREQ(GuiTr("The file already exists. Click \"Save\" again to overwrite it."),
                 "Datei existiert bereits - nochmal auf \"Speichern\" klicken zum Überschreiben.");
}

}  // namespace
