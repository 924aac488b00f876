// The embedded network server: the folder it offers.
#include "mainwindow/network_control.h"

#include "gui/window.h"

// Serving comes with the network feature; until then the window never serves.
void NetworkControl::startNet() {}

void NetworkControl::setServedDirectory(const std::string& directory, bool wanted) {
    CoreLock lock(netMutex_);
    servedDirectory_ = directory;
    netWanted_ = wanted;
}

void NetworkControl::dialogClosed(const GuiWindow* dialog) {
    if (dialog && dialog == grantsDialog_) grantsDialog_ = nullptr;
}
