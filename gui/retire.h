// Texture retirement: a texture that the frame being built may still use is
// put into its renderer's ring of three bins and destroyed two presents later.
#pragma once

#include <map>
#include <vector>

#include <SDL.h>

struct RetireBins {
    static constexpr int ringSize = 3;
    std::vector<SDL_Texture*> bins[ringSize];
    int current = 0;  // the bin that receives newly retired textures
};

// The process-wide map from renderer to its bins, created on first use.
std::map<SDL_Renderer*, RetireBins>& GuiRetireMap();

// Appends the texture to the renderer's current bin; null renderer or texture: nothing.
void GuiRetireTexture(SDL_Renderer* renderer, SDL_Texture* texture);
// Moves the renderer's ring on and destroys the textures of the bin it lands on.
void AfterPresentDestroyOld(SDL_Renderer* renderer);
// Destroys every waiting texture of the renderer and forgets its bins.
void OnRendererDestroyed(SDL_Renderer* renderer);
// Destroys every waiting texture of every renderer and empties the map.
void GuiDestroyAllRetired();
