#pragma once

// Layers, masks, transitions and the picture view, on the compositor in use
// (gCurrentCompositor). A layer or mask index outside the compositor's slots changes nothing;
// the command still completes.
int CreateLayers();       // 16
int CreateMaskLayers();   // 17
int LoadLayer();          // 18
int LoadMaskLayer();      // 19
int ShowLayer();          // 20
int SetLayerPos();        // 21
int SetLayerSrcRect();    // 22
int SetLayerMask();       // 23
int SetLayerBlend();      // 24
int SetDrawRect();        // 25
int StartupGraphicEffect(); // 26
int SetEffectInterval();  // 27
int SetScreenFilter();    // 28
int ViewPicture();        // 60
int SetLayerHideInView(); // 61
int FreeLayer();          // 106
int FreeMaskLayer();      // 111
int GetLayerSize();       // 127
