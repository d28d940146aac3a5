#pragma once
#include <memory>
#include <vector>

#include "graphics/Compositor.h"

// Pictures lent to the previous slots whose name differs from the current one, so that the
// picture as last composed can be drawn again; taken back when the lender goes.
class CommittedPictures {
public:
    explicit CommittedPictures(Compositor& c);
    ~CommittedPictures();
    CommittedPictures(const CommittedPictures&) = delete;
    CommittedPictures& operator=(const CommittedPictures&) = delete;

private:
    void Lend(LayerSlot* prev, const LayerSlot* current, int32_t count);

    std::vector<std::unique_ptr<Surface>> pictures;
    std::vector<LayerSlot*> borrowers;
};

// The picture and mask of a layer slot, as a widget drawn from that layer keeps them: the
// slot's surface, and its mask slot's surface when it has one (maskSlot := that slot, else -1).
void LinkLayerPictures(Compositor* compositor, int32_t layer, Surface*& image, Surface*& mask, int32_t& maskSlot);
// The slots still hold those very surfaces: a widget drawing from freed or replaced pictures
// would read freed memory.
bool LayerPicturesLinked(Compositor* compositor, int32_t layer, const Surface* image, const Surface* mask,
    int32_t maskSlot);
