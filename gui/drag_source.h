// Dragging files out of a program window into other applications with the
// XDND protocol of X11 (SDL receives drops but cannot start them). The drag
// runs on a display connection of its own and blocks the calling (GUI)
// thread until the user drops or cancels.
#pragma once

#include <string>
#include <vector>

struct SDL_Window;

class GuiDragSource {
public:
    enum class Result {
        Dropped = 0,    // the target accepted and received the drop
        Cancelled = 1,  // Escape, no target, or the target refused
        Failed = 2,     // the drag could not be started
    };

    // Drags `paths` (absolute file paths) from `window` (may be null) until
    // the left button is released or Escape pressed. The files stay the
    // caller's: Dropped after a target that never confirmed the end of the
    // transfer (10 s) does not prove that it read them.
    static Result dragFiles(SDL_Window* window, const std::vector<std::string>& paths);

    // "file://" and the path's bytes, every byte but A-Z, a-z, 0-9 and
    // "-./_~" written as "%XX" in upper-case hex.
    static std::string fileUri(const std::string& path);

    // "dropped", "cancelled", and "failed" for any other value.
    static const char* resultName(Result result);
};
