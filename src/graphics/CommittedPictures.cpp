#include "graphics/CommittedPictures.h"

#include "graphics/ImageFinder.h"


CommittedPictures::CommittedPictures(Compositor& c)
{
    Lend(c.prevLayers, c.layers, c.layerCount);
    Lend(c.prevMasks, c.masks, c.maskCount);
}

CommittedPictures::~CommittedPictures()
{
    for (LayerSlot* slot : borrowers)
        slot->surface = nullptr;
}

void CommittedPictures::Lend(LayerSlot* prev, const LayerSlot* current, int32_t count)
{
    if (!prev || !current)
        return;
    for (int32_t i = 0; i < count; ++i) {
        if (prev[i].name == current[i].name)
            continue;
        pictures.push_back(std::make_unique<Surface>());
        Surface* picture = pictures.back().get();
        // A slot that held no picture at the last composition is lent an empty one: looking for
        // a picture without a name would only report it missing, and without any picture the
        // drawing would fall back on the one loaded since.
        if (!prev[i].name.IsEmpty())
            FindAndLoadImage(prev[i].name.c_str(), picture);
        prev[i].surface = picture;
        borrowers.push_back(&prev[i]);
    }
}

void LinkLayerPictures(Compositor* compositor, int32_t layer, Surface*& image, Surface*& mask, int32_t& maskSlot)
{
    image = nullptr;
    mask = nullptr;
    maskSlot = -1;
    LayerSlot* slot = compositor ? compositor->GetLayer(layer) : nullptr;
    if (!slot)
        return;
    image = slot->surface;
    if (slot->mask >= 0)
        if (LayerSlot* m = compositor->GetMask(slot->mask)) {
            mask = m->surface;
            maskSlot = slot->mask;
        }
}

bool LayerPicturesLinked(Compositor* compositor, int32_t layer, const Surface* image, const Surface* mask,
    int32_t maskSlot)
{
    if (!image || !compositor)
        return false;
    const LayerSlot* slot = compositor->GetLayer(layer);
    if (!slot || slot->surface != image)
        return false;
    if (!mask)
        return true;
    const LayerSlot* m = compositor->GetMask(maskSlot);
    return m && m->surface == mask;
}
