// Reads save blocks and applies those the game takes, as a load does, over a small running
// engine. The first byte chooses what the rest is: 0 a whole block; 1 changes {u16 offset;
// u8 value} to a valid block the engine built; 2 the same changes with the size field made to
// match again, so that the checks behind it are reached. Any block that is taken must build a
// block again that reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/EngineState.h"
#include "core/LittleEndian.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/headless/Headless.h"
#include "save/SaveBlock.h"
#include "save/SaveData.h"
#include "screens/ChoiceMenu.h"
#include "screens/MessageFlow.h"
#include "screens/SystemButtons.h"
#include "script/QRBMachine.h"

namespace {

// The engine objects a block touches, and one block of them.
std::vector<uint8_t> StartEngine()
{
    gEngineState.Zero();
    gEngineState.screenWidth = 640;
    gEngineState.screenHeight = 480;
    gEngineState.contextDepth = -1;
    gEngineState.command.command = 44;
    gEngineState.command.state = 2;

    gQRBMachine = new QRBMachine();
    std::vector<uint8_t> necemem;
    for (uint32_t count : {4u, 3u, 2u, 0u, 0u, 0u, 2u, 2u})
        AppendLe32(necemem, count);
    gQRBMachine->LoadNecememImage(necemem.data(), necemem.size());
    gQRBMachine->SetGameString(1, 3, "ab");
    gQRBMachine->scriptName.Assign("MAIN");

    gScreenSurface = new Surface();
    gBackSurface = new Surface();
    gWorkSurface = new Surface();
    gCleanSurface = new Surface();
    gThumbnailSurface = new Surface();
    for (Surface* s : {gScreenSurface, gBackSurface, gWorkSurface, gCleanSurface})
        s->Create(640, 480, 24);
    gMainCompositor = new Compositor();
    gRClickCompositor = new Compositor();
    gMainCompositor->AttachSurfaces(gScreenSurface, gBackSurface, gWorkSurface);
    gCurrentCompositor = gMainCompositor;
    gMainCompositor->AllocSlots(2, false);
    gMainCompositor->AllocSlots(1, true);
    gMainCompositor->GetLayer(0)->name.Assign("BG");
    gSystemButtons = new SystemButtons();
    gSystemButtons->Resize(2);
    gSystemButtons->Get(1)->script.Assign("MENU");

    CreateMessageFlows(1);
    MessageFlow* w = GetMessageFlow(0);
    w->windowRect = Rect{0, 300, 640, 180};
    w->textArea = Rect{20, 310, 600, 150};
    w->SetText("text");
    w->shown.Assign("te");
    gChoiceMenu.Resize(1);
    gChoiceMenu.question.Assign("Q");
    gChoiceMenu.GetItem(0)->text = String("yes");

    SaveHeader header;
    SaveBody body;
    SaveExtras extras;
    PrepareSaveData();
    MakeSaveData(&header, &body, &extras);
    std::vector<uint8_t> block;
    EncodeSaveBlock(header, body, extras, block);
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static headless::HeadlessPlatform& platform = headless::Install();
    static const std::vector<uint8_t> valid = StartEngine();
    platform.boxes.clear();
    if (size < 1)
        return 0;

    std::vector<uint8_t> block;
    const uint8_t mode = input[0] % 3;
    if (mode == 0) {
        block.assign(input + 1, input + size);
    } else {
        block = valid;
        for (size_t i = 1; i + 3 <= size; i += 3) {
            const size_t at = (static_cast<size_t>(input[i]) | static_cast<size_t>(input[i + 1]) << 8) % block.size();
            block[at] = input[i + 2];
        }
        // A leftover byte or two cut the block short by that much.
        block.resize(block.size() - (size - 1) % 3);
        if (mode == 2 && block.size() >= 4) {
            const uint32_t n = static_cast<uint32_t>(block.size());
            for (int k = 0; k < 4; ++k)
                block[k] = static_cast<uint8_t>(n >> (8 * k));
        }
    }

    SaveHeader header;
    SaveBody body;
    SaveExtras extras;
    if (DecodeSaveBlock(block.data(), block.size(), header, body, extras) != SaveBlockCheck::Ok)
        return 0;
    if (CheckSaveBlockFits(body, extras) != SaveBlockCheck::Ok)
        return 0;
    ApplySaveData(&header, &body, &extras);

    // What was applied saves and reads back.
    SaveHeader header2;
    SaveBody body2;
    SaveExtras extras2;
    PrepareSaveData();
    MakeSaveData(&header2, &body2, &extras2);
    std::vector<uint8_t> again;
    if (!EncodeSaveBlock(header2, body2, extras2, again))
        std::abort();
    if (DecodeSaveBlock(again.data(), again.size(), header, body, extras) != SaveBlockCheck::Ok)
        std::abort();
    return 0;
}
