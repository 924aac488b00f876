// Stand-ins for the design catalogue, the form menu and the preview until
// they join the window; they do nothing and know no designs.
#include "mainwindow/main_window.h"

std::map<std::string, MainWindow::DesignInfo>& MainWindow::designInfos() {
    static std::map<std::string, DesignInfo> none;
    return none;
}

std::string MainWindow::designArt(const DesignInfo& info) const { return info.kind; }

std::vector<KbView> MainWindow::loadViews() { return {}; }

void MainWindow::checkDuplicates() {}

void MainWindow::updateFormMenu() {}

void MainWindow::syncPreview() {}
