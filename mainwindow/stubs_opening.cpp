// Stand-ins for features that come later: until they exist, calling them
// changes nothing a user sees.
#include "mainwindow/main_window.h"

void MainWindow::adoptLegacyIdentity(const std::string&) {}

std::string MainWindow::switchBlocker() { return ""; }

void MainWindow::stopNet() { netServer.stop(); }

void MainWindow::startNet() {}

void MainWindow::closeWindow(OpenDocument&, bool) {}

bool MainWindow::blobInOpenWindow(const std::string&) { return false; }

bool MainWindow::saveAll() { return true; }
