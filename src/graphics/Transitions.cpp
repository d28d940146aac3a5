// The screen transitions: each step draws one frame from work (the old picture) and back (the
// new one) into screen over the clip rectangle.
#include <algorithm>

#include "graphics/Compositor.h"

namespace {

constexpr int32_t kStripWidth = 16; // pixels per strip of the staggered kinds
constexpr int32_t kColumnStrips = 40;
constexpr int32_t kRowStrips = 30;

} // namespace

void Compositor::SetEffect(int32_t kind)
{
    static constexpr StepFunction kSteps[] = {
        &Compositor::StepCrossFade,
        &Compositor::StepRuleWipe,
        &Compositor::StepBlindsColumns,
        &Compositor::StepBlindsRows,
        &Compositor::StepStaggerColumns,
        &Compositor::StepStaggerRows,
        &Compositor::StepFrameAnimation,
    };
    effect = kind;
    pos = 0;
    std::fill(std::begin(strips), std::end(strips), 0);
    if (kind >= 0 && kind < static_cast<int32_t>(std::size(kSteps))) {
        stepFn = kSteps[kind];
        keepsFrameAnimation = false;
    } else {
        keepsFrameAnimation = stepFn == &Compositor::StepFrameAnimation;
    }
}

bool Compositor::HasTransition() const
{
    return (effect >= 0 && effect <= 6 && stepFn != nullptr) || AnimatesFrames();
}

bool Compositor::AnimatesFrames() const
{
    return stepFn == &Compositor::StepFrameAnimation && (effect == 6 || keepsFrameAnimation);
}

bool Compositor::StepTransition()
{
    return HasTransition() ? (this->*stepFn)() : true;
}

int32_t Compositor::CrossFadeStep(int32_t frames)
{
    // More than 256 frames would give a step of 0 and a transition that never ends.
    return frames > 0 ? std::max(256 / frames, 1) : 256;
}

int32_t Compositor::RuleWipeStep(int32_t frames)
{
    const int32_t half = frames / 2;
    return half > 0 ? std::max(256 / half, 1) : 256;
}

bool Compositor::AdvanceEffect()
{
    if (pos >= end) {
        return true;
    }
    // A step below 1 would stand still; the smallest step that moves is 1.
    const int64_t next = int64_t{pos} + std::max(step, 1);
    pos = static_cast<int32_t>(std::min<int64_t>(next, end));
    return false;
}

bool Compositor::StepCrossFade()
{
    Area a;
    if (FitArea(screen, {work, back}, clipX, clipY, clipW, clipH, clipX, clipY, a)) {
        screen->CrossFade(work, back, a.x, a.y, a.w, a.h, a.sx, a.sy, pos);
    }
    return AdvanceEffect();
}

bool Compositor::StepRuleWipe()
{
    Area r;
    if (FitArea(screen, {back, work}, clipX, clipY, clipW, clipH, clipX, clipY, r)) {
        const LayerSlot* slot = GetMask(ruleMask);
        const Surface* rule = slot ? slot->surface : nullptr;
        Area q;
        const bool ruled = FitArea(screen, {back, work, rule}, r.x, r.y, r.w, r.h, r.sx, r.sy, q);
        if (ruled) {
            screen->RuleBlend(back, work, q.x, q.y, q.w, q.h, q.sx, q.sy, rule, pos);
        }
        // Where no rule picture lies (a missing, empty or smaller one) the wipe goes on as over
        // a black rule, which changes last; the blend with rule byte 0 is this cross-fade.
        const int32_t level = static_cast<int32_t>(std::clamp<int64_t>(int64_t{pos} - 256, 0, 255));
        auto fade = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
            if (w > 0 && h > 0) {
                screen->CrossFade(work, back, x, y, w, h, x, y, level);
            }
        };
        if (!ruled) {
            fade(r.x, r.y, r.w, r.h);
        } else {
            fade(r.x, r.y, r.w, q.y - r.y);
            fade(r.x, q.y + q.h, r.w, r.y + r.h - (q.y + q.h));
            fade(r.x, q.y, q.x - r.x, q.h);
            fade(q.x + q.w, q.y, r.x + r.w - (q.x + q.w), q.h);
        }
    }
    return AdvanceEffect();
}

bool Compositor::StepBlindsColumns()
{
    for (int32_t i = 0; i < kColumnStrips; ++i) {
        const int64_t x = int64_t{i} * end + pos;
        if (x >= clipX) {
            CopyArea(screen, back, x, clipY, 1, clipH);
        }
    }
    return AdvanceEffect();
}

bool Compositor::StepBlindsRows()
{
    for (int32_t i = 0; i < kRowStrips; ++i) {
        const int64_t y = int64_t{i} * end + pos;
        if (y >= clipY) {
            CopyArea(screen, back, clipX, y, clipW, 1);
        }
    }
    return AdvanceEffect();
}

bool Compositor::StepStaggerColumns()
{
    // Strip k starts at pos k and takes one column per step into work.
    const int32_t last = std::min(pos, kColumnStrips - 1);
    for (int32_t k = 0; k <= last; ++k) {
        if (strips[k] < kStripWidth) {
            const int64_t x = int64_t{kStripWidth} * k + strips[k];
            if (x >= clipX) {
                CopyArea(work, back, x, clipY, 1, clipH);
            }
            ++strips[k];
        }
    }
    if (screen && work) {
        screen->CopyFrom(*work);
    }
    return AdvanceEffect();
}

bool Compositor::StepStaggerRows()
{
    const int32_t last = std::min(pos, kRowStrips - 1);
    for (int32_t k = 0; k <= last; ++k) {
        if (strips[k] < kStripWidth) {
            const int64_t y = int64_t{kStripWidth} * k + strips[k];
            if (y >= clipY) {
                CopyArea(screen, back, clipX, y, clipW, 1);
            }
            ++strips[k];
        }
    }
    return AdvanceEffect();
}

bool Compositor::StepFrameAnimation()
{
    // The frame count is the transition's end, within the table; a position outside it (a
    // changed end, a restored state) starts the cycle again.
    const int32_t frames = std::clamp(end, 1, kFrameTableSize);
    if (pos < 0 || pos >= frames) {
        pos = 0;
    }
    LayerSlot* target = GetLayer(frameTarget);
    const LayerSlot* frame = GetLayer(frameTable[pos]);
    if (target && frame) {
        CopyArea(target->surface, frame->surface, clipX, clipY, clipW, clipH);
    }
    Compose();
    CopyArea(screen, back, clipX, clipY, clipW, clipH);
    pos += 1;
    if (pos >= frames) {
        pos = 0;
    }
    return false;
}
