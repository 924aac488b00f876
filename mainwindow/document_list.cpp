// The document list: the rows of the selected view or folder.
#include "mainwindow/main_window.h"

void MainWindow::refreshList() {}
