// Showing a drawn frame in parts: where the window system copies a part of
// the back buffer to the screen, a frame that changed only a few widgets
// shows just their rectangles, and the rest of the window keeps what it
// showed; no copy of the whole window is drawn or sent for a caret's blink.
#pragma once

#include <vector>

#include <SDL.h>

// Asked right after a frame of `renderer` was presented in full, while its
// GL context is current: whether that renderer draws through GLX onto an
// X11 window whose frames can be shown in parts (GLX_MESA_copy_sub_buffer),
// one pixel per logical pixel. Then `context` is the renderer's context.
bool GuiCanPresentParts(SDL_Window* window, SDL_Renderer* renderer, SDL_GLContext& context);

// Shows only these rectangles (in the renderer's logical pixels, which are
// the window's) of what was drawn into the back buffer; nothing while the
// window is hidden. False when nothing could be shown: the caller then
// draws and presents the next frame in full.
bool GuiPresentParts(SDL_Window* window, SDL_Renderer* renderer, SDL_GLContext context,
                     const std::vector<SDL_Rect>& parts);
