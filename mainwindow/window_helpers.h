// Small helpers shared by the main window's components: times, texts, the
// message box over the main window and placing a widget in a pane.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_ttf.h>

#include "controls/message_box.h"
#include "gui/clipboard.h"

class GuiObject;
class GuiPanel;
class GuiWindow;

// Panes, labels, buttons and the cleared frame.
inline constexpr SDL_Color kPaneGrey{212, 208, 200, 255};

// Whether an SDL tick has reached a due time; the 32-bit counter may wrap.
inline bool TickReached(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) >= 0; }
// The face of the window's text fields (Open Sans 15 px), else the toolkit's.
FT_Face UiTextFace();
// "YYYY-MM-DDTHH:MM:SS…" (UTC) as local "YYYY-MM-DD HH:MM:SS"; anything else as it is.
std::string IsoToLocalText(const std::string& text);
// TrimSpace comes from core/text.h.
std::string FileUrlOf(const std::string& path);
// Makes widget the pane's only child, filling it.
GuiObject* PlacePaneWidget(GuiPanel* pane, GuiObject* widget);
// Opens a toolkit message box centred over the main window; null when none
// could be opened.
GuiWindow* MainMessageBox(const std::string& text, const std::string& title, long flags);
// Whether the main window's keyboard focus is the widget or inside it.
bool FocusWithin(const GuiObject* widget);
// Whether the object is the widget or inside it; false when either is none.
bool Within(const GuiObject* object, const GuiObject* widget);
// A document's tags as the list and the preview show them.
std::string TagListText(const std::vector<std::vector<std::string>>& tags);
// ASCII letters and Ä, Ö, Ü lowered; every other byte as it is.
std::string FoldCaseForSearch(const std::string& text);
// Why a clipboard text that was not read as text could not be pasted.
std::string ClipboardTextRefusal(GuiClipboard::TextRead read);
// The preview's title font (Open Sans Bold 19 px), opened at its first use,
// else the toolkit's; it goes with the window, before the toolkit's fonts.
TTF_Font* PreviewTitleFont();
void ClosePreviewTitleFont();

// The message boxes the window opens, centred over it.
namespace MainBox {
using namespace GuiMessageBoxFlags;
// OK only: errors and notes.
constexpr long Note = Centre;
constexpr long YesNo = Centre | Question | Yes | No;
constexpr long YesNoCancel = YesNo | Cancel;
}  // namespace MainBox
// A message box wraps its text at blanks, about 40 bytes a line, and is at
// least some 240 pixels wide inside: a question that shows texts of a peer's
// choosing goes in with its words cut to this (BreakLongWords), so that one
// long word, even of the widest letters, cannot hide the rest of it.
constexpr size_t kQuestionWordBytes = 16;
