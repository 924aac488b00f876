// Texture retirement bins, one ring per renderer.
#include "gui/retire.h"

// Holds back the destruction of textures for some frames. GuiRetireTexture fills a renderer's
// current bin, and AfterPresentDestroyOld, meant to run once after each present, moves the ring
// on. Both share this map, as do the two clean-up functions.
std::map<SDL_Renderer*, RetireBins>& GuiRetireMap() {
    static std::map<SDL_Renderer*, RetireBins> map;
    return map;
}

void GuiRetireTexture(SDL_Renderer* renderer, SDL_Texture* texture) {
    if (!renderer || !texture) return;
    RetireBins& bins = GuiRetireMap()[renderer];
    bins.bins[bins.current].push_back(texture);
}

void AfterPresentDestroyOld(SDL_Renderer* renderer) {
    if (!renderer) return;
    auto it = GuiRetireMap().find(renderer);
    if (it == GuiRetireMap().end()) return;
    RetireBins& bins = it->second;
    // The bin stepped to is the oldest: textures put into bin 0 wait while current becomes 1 and
    // 2, and go when it returns to 0.
    bins.current = (bins.current + 1) % RetireBins::ringSize;
    std::vector<SDL_Texture*>& bin = bins.bins[bins.current];
    for (SDL_Texture* texture : bin) SDL_DestroyTexture(texture);
    bin.clear();
}

namespace {
void DestroyBins(RetireBins& bins) {
    for (auto& bin : bins.bins) {
        for (SDL_Texture* texture : bin) SDL_DestroyTexture(texture);
        bin.clear();
    }
}
}  // namespace

void OnRendererDestroyed(SDL_Renderer* renderer) {
    auto it = GuiRetireMap().find(renderer);
    if (it == GuiRetireMap().end()) return;
    DestroyBins(it->second);
    GuiRetireMap().erase(it);
}

void GuiDestroyAllRetired() {
    for (auto& entry : GuiRetireMap()) DestroyBins(entry.second);
    GuiRetireMap().clear();
}
