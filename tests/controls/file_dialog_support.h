// Opening the file dialogs the way the main window does: 640 x 460, centred
// over the main window, modal, no widget focused.
#pragma once

#include <string>
#include <vector>

#include "controls/file_dialog.h"

class GuiEngine;

GuiSaveFileDialog* OpenSaveDialog(GuiEngine* engine, const std::string& startDir,
                                  const std::vector<std::string>& extensions, const std::string& fileName, int w = 640,
                                  int h = 460);
GuiOpenFileDialog* OpenOpenDialog(GuiEngine* engine, const std::string& startDir,
                                  const std::vector<std::string>& extensions, int w = 640, int h = 460);
