// Images and attachments becoming blobs and objects of a text, the pictures
// the editors draw, and objects opened with the desktop, saved elsewhere or
// dragged out as files.
#include "mainwindow/media.h"

#include <SDL.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "controls/file_dialog.h"
#include "core/files.h"
#include "editor/rich_text_editor.h"
#include "gui/clipboard.h"
#include "gui/drag_source.h"
#include "gui/engine.h"
#include "gui/image_decode.h"
#include "kbd/media.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "richtext/kbd_conversion.h"
#include "store/knowledge_base.h"

namespace {

// The store keeps nothing larger.
constexpr int64_t kMaxInsertBytes = 536870912;

// A refusal the user must see; nothing waits for the box.
void Refuse(const std::string& title, const std::string& reason) {
    SDL_Log("%s: %s", title.c_str(), reason.c_str());
    MainMessageBox(reason, title, MainBox::Note);
}

// A folder's path as lines of a message box, which breaks lines only at
// blanks: a long path is broken before a "/".
std::string BoxPathLines(const std::string& path) {
    // Counted in bytes, so a letter that takes two bytes in UTF-8 counts twice and its line breaks
    // a little earlier.
    constexpr size_t kLineBytes = 40;
    std::string out, line;
    // Each round takes one piece, from a "/" up to the next. The search starts at start + 1 to
    // step over the piece's own slash, so start moves on every time and the loop ends.
    for (size_t start = 0; start < path.size();) {
        size_t next = path.find('/', start + 1);
        if (next == std::string::npos) next = path.size();
        // Pieces of 4, 4, 16 and 17 bytes: the first three make 24, and the last would make 41, so
        // it starts a new line. A single piece above the limit stays whole on a line of its own,
        // and the check for an empty line keeps a blank line from going before it.
        if (!line.empty() && line.size() + (next - start) > kLineBytes) {
            out += line + "\n";
            line.clear();
        }
        line.append(path, start, next - start);
        start = next;
    }
    return out + line;
}

// Whether the file decodes as a picture the editors draw. The bounded
// decoder reads its size first: a picture beyond what they draw, or one of a
// format they do not draw, is no picture, and its pixels are never made.
bool FileIsPicture(const std::string& path) {
    // The surface serves as the proof that decoding works and is freed at once; the editors get
    // theirs later from the stored blob, through loadObjectImage.
    SDL_Surface* surface = GuiDecodeImageFile(path);
    if (!surface) return false;
    SDL_FreeSurface(surface);
    return true;
}

// The time in a form that fits a file name, with hyphens where a clock has colons, as in
// "2031-05-03 14-07-09". Empty when the local time cannot be had.
std::string LocalTimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char buffer[32] = "";
    if (localtime_r(&now, &local)) std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H-%M-%S", &local);
    return buffer;
}

}  // namespace

MediaControl::MediaControl(WindowHost& host) : host_(host) {}

// An empty folder leaves the dialogs' start as it was. The scratch folder is a starting point and
// no fixed one: a file dialog answered with OK replaces it by the folder it ended in.
void MediaControl::playScreenplay(const std::string& scratchFolder) {
    if (!scratchFolder.empty()) lastFileFolder_ = scratchFolder;
    openExternally_ = false;
}

// The fallback is put in place before anything else, so that both paths below can call `done`
// without testing it.
void MediaControl::openOnDesktop(const std::string& url, DesktopOpening::Done done) {
    if (!done)
        done = [this, url](bool opened, const std::string& reason) {
            if (opened) return;
            SDL_Log("Nicht geöffnet: %s (%s)", url.c_str(), reason.c_str());
            host_.setStatus("Nicht geöffnet: " + url + " (" + reason + ")");
            host_.requestFrame();
        };
    // Here `done` runs before this method returns. Callers must have finished whatever the
    // callback builds on or overwrites before they call.
    if (!openExternally_) {
        done(true, "");
        return;
    }
    // `done` is moved away here and must not be used below. The poll that follows asks for the
    // next pass if the opener still runs, so its end is noticed even when no event comes.
    opening_.open(url, std::move(done));
    pollOpenings();
}

void MediaControl::pollOpenings() {
    // An opener ends on its own: a pass soon looks again while one runs.
    if (opening_.poll()) host_.requestPassAt(SDL_GetTicks() + 50);
}

// The folder of the last confirmed file dialog, else HOME, else the working directory. A HOME that
// is set but empty counts as missing.
std::string MediaControl::dialogFolder() const {
    if (!lastFileFolder_.empty()) return lastFileFolder_;
    const char* home = std::getenv("HOME");
    return home && *home ? home : ".";
}

// The block may be used only after true; callers treat false as "not an image or attachment" and
// stop without a message.
bool MediaControl::parseMedia(const std::string& objectText, KbdBlock& block) const {
    return !objectText.empty() && RtObjectMedia(objectText, block);
}

// Every editor gets the hooks that show, open and drag objects; those that paste are added only
// for a document window. The hooks hold `this`, so this component must outlive the editors' use of
// them.
void MediaControl::setUpObjects(RichTextEditor* editor, OpenDocument* doc) {
    if (!editor) return;
    editor->imageLoader = [this](const std::string& object, int& width, int& height) {
        return loadObjectImage(object, width, height);
    };
    editor->onObjectOpen = [this](const std::string& object) { openObject(object); };
    // The window is looked up when the drag starts: the editor may live in
    // a dialog or the preview as well.
    const int rowId = doc ? doc->rowId : 0;
    // The row id is kept instead of `doc`, which may be gone by the time of the drag. Row id 0
    // means an editor of no document window, and the drag then starts from the main window; a row
    // whose window has closed starts none.
    editor->onObjectDrag = [this, rowId](const std::string& object) {
        KbdBlock block;
        if (!parseMedia(object, block)) return;
        OpenDocument* open = rowId ? host_.documentWindows().openOf(rowId) : nullptr;
        if (rowId && !open) return;
        dragMediaOut(open ? open->window : MainAppWindow, block);
    };
    if (!doc) return;
    // Stores the picture and fills in the object's text and label; putting them into the text is
    // left to the editor.
    editor->onPasteImage = [this](SDL_Surface* image, std::string& object, std::string& label) {
        return storePastedImage(image, object, label);
    };
    editor->onPasteRefused = [](GuiClipboard::TextRead why) { Refuse("Nicht eingefügt", ClipboardTextRefusal(why)); };
    editor->onPasteFiles = [this, rowId](const std::vector<std::string>& paths) {
        OpenDocument* open = host_.documentWindows().openOf(rowId);
        if (!open) return false;
        for (const std::string& path : paths) {
            SDL_Log("Eingefügt aus der Zwischenablage: %s", path.c_str());
            // The first file that fails ends the run, so a list of bad files does not bring one
            // box after another. Files inserted before it stay.
            if (!insertFile(*open, path, InsertAs::Auto)) break;
            // Fetched anew before the next round uses it; if the window is gone, the remaining
            // files are skipped.
            open = host_.documentWindows().openOf(rowId);
            if (!open) break;
        }
        host_.requestFrame();
        // True even when a file was refused; false is kept for a window that is no longer open.
        return true;
    };
}

// The checks run before the blob is added, so a refused file leaves nothing in the store. `block`
// is written only on success.
bool MediaControl::storeFile(const std::string& path, InsertAs how, KbdBlock& block) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb) return false;
    const std::string name = KbBaseName(path);
    const int64_t size = Utf8FileSize(path);
    if (size < 0) {
        Refuse("Nicht eingefügt", "\"" + name + "\" ist keine lesbare Datei (Ordner lassen sich nicht anhängen).");
        return false;
    }
    // A file of exactly the limit still passes.
    if (size > kMaxInsertBytes) {
        Refuse("Nicht eingefügt", "\"" + name + "\" ist größer als " + KbSizeText(kMaxInsertBytes) + ".");
        return false;
    }
    // Taken from the name alone, not from the bytes.
    const std::string type = KbMimeType(name);
    bool image = false;
    // Image insists on a picture and refuses anything else, Auto falls back to an attachment
    // without a word, and Attachment skips both branches and decodes nothing.
    if (how == InsertAs::Image) {
        if (!FileIsPicture(path)) {
            Refuse("Nicht eingefügt", "\"" + name +
                                          "\" ist kein Bild, das Tavri zeigen kann (PNG, JPEG, GIF, BMP, SVG). Als "
                                          "Anhang geht es über Einfügen > Anhang.");
            return false;
        }
        image = true;
    } else if (how == InsertAs::Auto) {
        // The type is tested first, so files whose names do not promise a picture are not decoded.
        // One that promises it but fails to decode becomes an attachment.
        image = KbIsDisplayableImage(type) && FileIsPicture(path);
    }
    std::string blobId, error;
    if (!kb->addBlobFromFile(path, blobId, error)) {
        Refuse("Nicht eingefügt", error);
        return false;
    }
    block = image ? KbImageBlock(blobId, name, type) : KbAttachmentBlock(blobId, name, type, size);
    return true;
}

// Encodes in memory, without a file in between. The surface is not freed here and stays with the
// caller.
bool MediaControl::storeImage(SDL_Surface* image, KbdBlock& block) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb) return false;
    std::vector<unsigned char> png;
    if (!GuiEncodePng(image, png)) {
        Refuse("Bild nicht eingefügt", std::string("PNG nicht erzeugt: ") + SDL_GetError());
        return false;
    }
    // Built from the range and not from a C string, because PNG data contains zero bytes.
    const std::string bytes(png.begin(), png.end());
    std::string blobId, error;
    if (!kb->addBlob(bytes, blobId, error)) {
        Refuse("Bild nicht eingefügt", error);
        return false;
    }
    block = KbImageBlock(blobId, "Bild " + LocalTimeStamp() + ".png", "image/png");
    return true;
}

bool MediaControl::storePastedImage(SDL_Surface* image, std::string& objectText, std::string& label) {
    KbdBlock block;
    if (!image || !storeImage(image, block)) return false;
    objectText = RtObjectFor(block);
    label = RtObjectLabel(block);
    SDL_Log("Bild aus der Zwischenablage eingefügt: %dx%d, %s", image->w, image->h, block.blob.c_str());
    host_.setStatus("Bild aus der Zwischenablage eingefügt");
    host_.requestFrame();
    return true;
}

bool MediaControl::insertFile(OpenDocument& doc, const std::string& path, InsertAs how) {
    // Tested before storing, so that a document that cannot take the object leaves no unused blob
    // behind.
    if (!host_.knowledgeBase() || doc.readOnly || !doc.editor) return false;
    KbdBlock block;
    if (!storeFile(path, how, block)) return false;
    // One undo step; the editor's change callback marks the window modified.
    doc.editor->insertObject(RtObjectFor(block), RtObjectLabel(block));
    // Read from the block and not from `how`, because with Auto the choice is made inside
    // storeFile.
    const char* word = block.kind == KbdBlock::Image ? "Bild" : "Anhang";
    SDL_Log("%s eingefügt: %s (%s)", word, block.filename.c_str(), block.blob.c_str());
    host_.setStatus(std::string(word) + " eingefügt: " + block.filename);
    host_.requestFrame();
    return true;
}

void MediaControl::askInsertFile(OpenDocument& doc, InsertAs how) {
    if (doc.readOnly || !host_.knowledgeBase()) return;
    const bool image = how == InsertAs::Image;
    const std::string start = dialogFolder();
    std::vector<std::string> extensions;
    // The endings only help in choosing: storeFile still decodes the chosen file and refuses it if
    // that fails.
    if (image) extensions = {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".svg"};
    GuiDialog* dialog = host_.openDialog(image ? "Bild einfügen" : "Anhang einfügen", 640, 460, [&](AppWindow* window) {
        return new GuiOpenFileDialog(window, -1, 0, 0, 640, 460, SDL_Color{200, 200, 200, 255}, start, extensions);
    });
    if (!dialog) return;
    // The answer comes later, when `doc` may no longer exist, so the callback holds the row id and
    // looks the window up.
    const int rowId = doc.rowId;
    host_.ask(image ? WindowHost::InsertImage : WindowHost::InsertAttachment, dialog,
              [this, rowId, how](GuiWindow* answered, int value) {
                  auto* files = dynamic_cast<GuiFileDialog*>(answered);
                  if (value != ModalResult::OK || !files) return;
                  // Remembered before the window is looked up, so the choice of folder lasts even
                  // if the document was closed meanwhile.
                  lastFileFolder_ = files->currentDir;
                  OpenDocument* open = host_.documentWindows().openOf(rowId);
                  if (!open) return;
                  insertFile(*open, files->selectedPath, how);
                  // Looked up once more after the insertion. Window and editor get the focus back
                  // whether or not the file was taken, so the user can go on typing.
                  open = host_.documentWindows().openOf(rowId);
                  if (!open || !open->window) return;
                  SDL_RaiseWindow(open->window->window);
                  open->window->root->setFocus(open->editor);
              });
}

SDL_Surface* MediaControl::loadObjectImage(const std::string& objectText, int& width, int& height) {
    KnowledgeBase* kb = host_.knowledgeBase();
    KbdBlock block;
    if (!kb || !parseMedia(objectText, block) || block.kind != KbdBlock::Image) return nullptr;
    std::string bytes, error;
    if (!kb->readBlob(block.blob, bytes, error)) {
        SDL_Log("Bild %s nicht gelesen: %s", block.filename.c_str(), error.c_str());
        return nullptr;
    }
    // Counted before decoding, so pictures that turn out unreadable count too.
    ++picturesDecoded_;
    SDL_Surface* surface = GuiDecodeImage(bytes.data(), bytes.size());
    if (!surface) {
        SDL_Log("Bild %s nicht lesbar: %s", block.filename.c_str(), SDL_GetError());
        return nullptr;
    }
    // The size the block states, not the surface's own; 0 where it states none. Both outputs stay
    // untouched when null is returned.
    width = block.width.value_or(0);
    height = block.height.value_or(0);
    return surface;
}

std::string MediaControl::mediaCopy(const KbdBlock& block, std::string& error) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb) {
        error = "Keine Datenbank geöffnet";
        return "";
    }
    return MediaCopy(*kb, block.blob, block.filename, error);
}

void MediaControl::openObject(const std::string& objectText) {
    KbdBlock block;
    if (!host_.knowledgeBase() || !parseMedia(objectText, block)) return;
    std::string error;
    const std::string path = mediaCopy(block, error);
    if (path.empty()) {
        Refuse("Nicht geöffnet", error);
        return;
    }
    // The name comes from the copy's path because the copy may have been given a numbered name
    // that differs from the block's.
    const std::string name = std::filesystem::path(path).filename().string();
    // Must be set before the call below: its callback may run at once, and this text would then
    // replace the result.
    host_.setStatus("Wird geöffnet: " + name + " …");
    host_.requestFrame();
    // Said once the desktop's opener has answered: where none runs, or it
    // fails, the user learns it and where the copy is.
    openOnDesktop(FileUrlOf(path), [this, path, name](bool opened, const std::string& reason) {
        host_.requestFrame();
        if (opened) {
            SDL_Log("Geöffnet: %s", path.c_str());
            host_.setStatus("Geöffnet: " + name + " (eine Kopie: Änderungen daran bleiben nicht im Dokument)");
            return;
        }
        SDL_Log("Nicht geöffnet: %s (%s)", path.c_str(), reason.c_str());
        host_.setStatus("Nicht geöffnet: " + name + " (" + reason + "); die Kopie liegt unter " + path);
        // A box only where it disturbs no question: the status says it all.
        if (!MainAppWindow || !MainAppWindow->engine || !MainAppWindow->engine->modal)
            MainMessageBox("\"" + name + "\" ließ sich hier nicht öffnen: " + reason +
                               ".\n\nDie Kopie liegt im Ordner\n" +
                               BoxPathLines(std::filesystem::path(path).parent_path().string()),
                           "Nicht geöffnet", MainBox::Note);
    });
}

void MediaControl::askSaveObject(const std::string& objectText) {
    KbdBlock block;
    if (!host_.knowledgeBase() || !parseMedia(objectText, block)) return;
    const std::string start = dialogFolder();
    const std::string name = KbSafeFileName(block.filename);
    GuiDialog* dialog = host_.openDialog("Speichern unter", 640, 460, [&](AppWindow* window) {
        return new GuiSaveFileDialog(window, -1, 0, 0, 640, 460, SDL_Color{200, 200, 200, 255}, start, {}, name);
    });
    if (!dialog) return;
    // The answer works with its own captured text, so a later change of the object in question
    // does not alter what is saved.
    objectInQuestion_ = objectText;
    host_.ask(WindowHost::SaveObjectAs, dialog, [this, objectText](GuiWindow* answered, int value) {
        auto* files = dynamic_cast<GuiFileDialog*>(answered);
        if (value != ModalResult::OK || !files) return;
        lastFileFolder_ = files->currentDir;
        // Fetched again because the base that was open when the dialog appeared may have been
        // closed or replaced since.
        KnowledgeBase* kb = host_.knowledgeBase();
        KbdBlock saved;
        if (!kb || !parseMedia(objectText, saved)) return;
        std::string error;
        if (!kb->exportBlob(saved.blob, files->selectedPath, error)) {
            Refuse("Datei nicht gespeichert", error);
            return;
        }
        SDL_Log("Gespeichert unter: %s", files->selectedPath.c_str());
        host_.setStatus("Gespeichert unter " + files->selectedPath);
        host_.requestFrame();
    });
}

void MediaControl::dragMediaOut(AppWindow* window, const KbdBlock& block) {
    if (!host_.knowledgeBase() || !window) return;
    std::string error;
    // The copy is made in full before the drag begins, since the drop target is handed a path.
    const std::string path = mediaCopy(block, error);
    if (path.empty()) {
        Refuse("Nicht hinausgezogen", "\"" + block.filename + "\": " + error);
        return;
    }
    SDL_Log("Ziehe hinaus: %s", path.c_str());
    const GuiDragSource::Result result = GuiDragSource::dragFiles(window->window, {path});
    SDL_Log("Hinausgezogen: %s (%s)", block.filename.c_str(), GuiDragSource::resultName(result));
    // Any other result, such as a drag given up, leaves the status bar as it was.
    if (result == GuiDragSource::Result::Dropped)
        host_.setStatus("\"" + block.filename + "\" hinausgezogen (Kopie)");
    else if (result == GuiDragSource::Result::Failed)
        host_.setStatus("Hinausziehen geht hier nicht");
    host_.requestFrame();
}
