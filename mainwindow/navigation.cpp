// The navigation pane: built-in views and folders of the current knowledge
// base, with their counts.
#include "mainwindow/main_window.h"

void MainWindow::refreshFolders() {}
