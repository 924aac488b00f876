// Small helpers shared by the main window's operations: the error box, the
// text face, local times for display, trimming and file URLs.
#include <SDL.h>

#include <cstdio>
#include <ctime>

#include "controls/message_box.h"
#include "controls/status_bar.h"
#include "kbd/media.h"
#include "gui/layout.h"
#include "mainwindow/main_window.h"

GuiWindow* MainMessageBox(const std::string& text, const std::string& title, long flags) {
    // A box needs the main window to centre over; before it exists (or after
    // it is gone) the text can only reach the log.
    GuiWindow* box = MainAppWindow ? GuiMessageBox(text, title, flags, -1, -1) : nullptr;
    // Also reached when GuiMessageBox returns null. Callers get that null back and must expect it.
    if (!box) SDL_Log("Meldung nicht anzeigbar: %s", title.c_str());
    return box;
}

void MainWindow::showError(const std::string& what, const std::string& why) {
    SDL_Log("%s: %s", what.c_str(), why.c_str());
    // Nothing waits for the answer: the box is never the pending question.
    MainMessageBox(what + "\n\n" + why, "Tavri", MainBox::Note);
}

void MainWindow::setStatus(const std::string& text) {
    // Before the status bar is built (the first navigation fill) nothing is to say.
    if (statusBar_) statusBar_->setText(text, 0);
}

GuiDialog* MainWindow::openDialog(const std::string& title, int w, int h,
                                  const std::function<GuiDialog*(AppWindow*)>& make) {
    return openDialogWindow(title, w, h, make);
}

void MainWindow::playScreenplay(const std::string& scratchFolder) {
    // Set before the playback starts, so file dialogs opened by it already see the folder. An
    // empty argument keeps the previous one.
    if (!scratchFolder.empty()) fallbackFolder_ = scratchFolder;
    media_.playScreenplay(scratchFolder);
}

bool FocusWithin(const GuiObject* widget) {
    // Without a main window or root there is no focus, and the answer is false.
    GuiObject* focus = MainAppWindow && MainAppWindow->root ? MainAppWindow->root->focus : nullptr;
    return widget && focus && focus->isWithin(widget);
}

bool Within(const GuiObject* object, const GuiObject* widget) { return object && widget && object->isWithin(widget); }

FT_Face UiTextFace() {
    // The face is loaded once and shared. The separate flag remembers a failed attempt too, so the
    // file is not tried again and the log line appears once.
    static FT_Face face = nullptr;
    static bool tried = false;
    if (tried) return face;
    tried = true;
    static FT_Library library = nullptr;
    FT_Face opened = nullptr;
    // The order matters: the library must exist before a face is opened, and the face before its
    // size is set. Width 0 follows the height of 15 pixels.
    if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, "data/fonts/OpenSans-Regular.ttf", 0, &opened) == 0 &&
        FT_Set_Pixel_Sizes(opened, 0, 15) == 0) {
        face = opened;
    } else {
        SDL_Log("Schrift fehlt: data/fonts/OpenSans-Regular.ttf");
        face = GuiDefaultFace;
    }
    return face;
}

// Reads the text as UTC and writes it in the system's time zone: at UTC+2, "2024-07-01T10:00:00Z"
// becomes "2024-07-01 12:00:00". On failure the input comes back unchanged.
std::string IsoToLocalText(const std::string& text) {
    int year, month, day, hour, minute, second;
    // All six numbers are required, so a plain date is returned as it is. Anything after the
    // seconds is ignored.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6) return text;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm takes the fields as UTC; mktime would apply the local offset here already.
    std::time_t when = timegm(&utc);
    std::tm local{};
    if (!localtime_r(&when, &local)) return text;
    char buffer[64];
    if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local) == 0) return text;
    return buffer;
}

std::string FileUrlOf(const std::string& path) {
    std::string out = "file://";
    static const char* hex = "0123456789ABCDEF";
    // Unsigned, so that bytes from 128 up give a valid index after the shift. "ü" in UTF-8 becomes
    // "%C3%BC", a blank "%20".
    for (unsigned char c : path) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '/' || c == ':' || c == '_' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The sizer's share of 1 lets the widget fill the pane's height, ExpandAcross its width.
GuiObject* PlacePaneWidget(GuiPanel* pane, GuiObject* widget) {
    pane->addChild(widget);
    auto* sizer = new GuiBoxSizer(GuiSizerOrientation::Vertical, 0);
    sizer->add(widget, 1, GuiSizerFlag::ExpandAcross, 0);
    pane->setSizer(sizer);
    return widget;
}

// A locked identity has a UUID but no private key, so it cannot sign until it is unlocked.
bool MainWindow::canSign() const {
    const Identity& id = identity_.identity();
    return !id.identity.empty() && !id.private_key.empty();
}

// Only TooLarge is told apart. Other values, a successful read included, get the second text, so
// call this after a failed read.
std::string ClipboardTextRefusal(GuiClipboard::TextRead read) {
    if (read == GuiClipboard::TextRead::TooLarge)
        return "Der Text in der Zwischenablage ist größer als " + KbSizeText(kGuiClipboardMaxTextBytes) +
               ": so viel fasst kein Dokument.";
    return "Das Programm, aus dem der Text kopiert wurde, hat ihn nicht geliefert.";
}
