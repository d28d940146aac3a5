#include "core/Engine.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/AppInfo.h"
#include "core/EngineState.h"
#include "core/FrameTick.h"
#include "core/Random.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "pack/ScriptFinder.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Glyphs.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"
#include "save/SaveData.h"
#include "screens/ClickableMap.h"
#include "screens/MessageFlow.h"
#include "screens/MessageHistory.h"
#include "screens/SaveLoadScreen.h"
#include "screens/SystemButtons.h"
#include "script/QRBMachine.h"
#include "sound/SoundChannels.h"
#include "sound/SoundManager.h"
#include "window/DisplayMode.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"
#include "window/MovieDevice.h"

namespace {

bool Fail(const char* text)
{
    platform::ShowMessageBox(platform::MsgOwner::None, text, "error");
    return false;
}

void DeleteSurface(Surface*& surface)
{
    if (!surface)
        return;
    surface->Release();
    delete surface;
    surface = nullptr;
}

void DeleteCompositor(Compositor*& compositor)
{
    if (gCurrentCompositor == compositor)
        gCurrentCompositor = nullptr;
    delete compositor;
    compositor = nullptr;
}

// The shutdown order; the common data is written on the way unless start-up never finished.
void ReleaseEngine(bool saveCommonData)
{
    DeleteMovie();
    // A working save block that a quit left behind.
    FreeWorkingSaveBlock();
    DeleteBacklog();
    // A pack's data file lent to a stream belongs to the channel, so the packs can
    // go before the sound manager.
    FreeSoundPacks();
    FreeChannelConfigs();
    FreeFades();
    FreeMessageFlows();
    // The window keeps no pointer to a screen that is gone: a late paint shows nothing.
    if (gMainWindow)
        gMainWindow->screen = nullptr;
    DeleteSurface(gScreenSurface);
    DeleteSurface(gBackSurface);
    DeleteSurface(gWorkSurface);
    DeleteSurface(gCleanSurface);
    DeleteSurface(gThumbnailSurface);
    if (gQRBMachine) {
        if (saveCommonData && !gQRBMachine->SaveCommonData())
            platform::ShowMessageBox(platform::MsgOwner::None, "fail to save CommonData", "error");
        delete gQRBMachine;
        gQRBMachine = nullptr;
    }
    // The maps and the slot screen borrow the compositors' pictures.
    ResetClickableMaps();
    gSaveLoadClickableMap.Reset();
    DeleteCompositor(gRClickCompositor);
    DeleteCompositor(gMainCompositor);
    delete gSoundManager;
    gSoundManager = nullptr;
    DeleteInputManager();
    delete gDisplayMode;
    gDisplayMode = nullptr;
    delete gPrimaryPack;
    gPrimaryPack = nullptr;
    delete gAppInfo;
    gAppInfo = nullptr;
    delete gMainWindow;
    gMainWindow = nullptr;
    platform::ReleaseInstanceLock();
}

// The game's list there without its data file: the game goes on without its pack, and its
// boxes then name loose files only; one line says what became of the pack.
void SayListWithoutData(const String& data)
{
    std::string list;
    if (!platform::ResolvePath((data + ".lst").c_str(), list) || !platform::IsRegularFile((data + ".lst").c_str()) ||
        platform::IsRegularFile(data.c_str()))
        return;
    const std::string listName = list.substr(list.find_last_of('/') + 1);
    std::fprintf(stderr, "peliqa: the pack %s is not read: a list without its data file, %s without %s\n",
                 platform::DisplayPath(data.c_str()).c_str(), listName.c_str(),
                 listName.substr(0, listName.size() - 4).c_str());
}

} // namespace

bool CreateMainWindow()
{
    SetWindowTitleText("Corvath ver1.0");
    // Starting the video system stands in for registering the window class.
    if (!platform::Window().StartVideo())
        return Fail("WindowClassレジストに失敗");
    if (!gMainWindow->Create(gEngineState.windowTitle, gEngineState.screenWidth, gEngineState.screenHeight))
        return Fail("Window生成に失敗");
    return true;
}

bool InitEngine()
{
    gDisplayMode = new DisplayMode();
    gAppInfo = new AppInfo();
    if (!gAppInfo->hasMMX)
        return Fail("MMX機能が搭載されていません。起動を中止します");

    gPrimaryPack = new PackFile(gAppInfo->GetExeDir() + gAppInfo->GetExeName());
    if (gPrimaryPack->exists)
        gPrimaryPack->ReadList();
    else
        SayListWithoutData(gAppInfo->GetExeDir() + gAppInfo->GetExeName());

    gEngineState.Zero();
    gEngineState.screenWidth = 640;
    gEngineState.screenHeight = 480;
    gEngineState.contextDepth = -1;
    gTimerBase = 0;
    gWaitClickStart = 0;

    gMainWindow = new MainWindow();
    if (!CreateMainWindow())
        return false;

    gSoundManager = new SoundManager();
    if (!gSoundManager->Create())
        return Fail("DirectSoundマネージャ生成に失敗");
    if (!gSoundManager->CreatePrimary(44100))
        return Fail("PrimaryDirectSoundBuffer生成に失敗");

    gMainCompositor = new Compositor();
    gRClickCompositor = new Compositor();
    gScreenSurface = new Surface();
    gBackSurface = new Surface();
    gWorkSurface = new Surface();
    gCleanSurface = new Surface();
    gThumbnailSurface = new Surface();
    // The thumbnail stays without pixels until a save point sizes it.
    for (Surface* surface : {gScreenSurface, gBackSurface, gWorkSurface, gCleanSurface})
        surface->Create(gEngineState.screenWidth, gEngineState.screenHeight, 24);
    gMainCompositor->AttachSurfaces(gScreenSurface, gBackSurface, gWorkSurface);
    gRClickCompositor->AttachSurfaces(gScreenSurface, gBackSurface, gWorkSurface);
    gMainWindow->screen = gScreenSurface;

    // The buttons live until the process ends; a new start begins with fresh ones.
    delete gSystemButtons;
    gSystemButtons = new SystemButtons();
    CreateBacklog();

    gCurrentCompositor = gMainCompositor;
    ResetClickableMaps();
    gSaveLoadClickableMap.Reset();

    SeedRandom(static_cast<uint32_t>(platform::TimeSeconds()));
    return true;
}

bool LoadInitScript()
{
    gQRBMachine = new QRBMachine();
    // A file not found in the pack is named after the box that says so.
    const platform::SearchRecord searched;
    if (!FindAndLoadNecemem())
        return Fail("NECEMEM.QRDセットに失敗");
    if (!FindAndLoadQRB("INIT"))
        return Fail("INIT.QRBの読み込みに失敗");
    gQRBMachine->scriptName.Assign("INIT");
    gQRBMachine->saveDir = gAppInfo->GetExeDir() + "sav\\";
    gQRBMachine->LoadCommonData();
    return true;
}

void ShutdownEngine()
{
    ReleaseEngine(true);
}

int StartEngine()
{
    std::string unavailable;
    if (!platform::AcquireInstanceLock("Velkor Vantrel", &unavailable)) {
        // No box and nothing started, as on Windows; a line says why.
        if (unavailable.empty()) {
            std::fputs("peliqa: a game is already running\n", stderr);
            return 1;
        }
        // A lock that cannot be made is no other game: the game starts, unguarded, as the
        // Windows program does when its mutex cannot be made.
        std::fprintf(stderr, "peliqa: no lock file can be made (%s), so a second game would not be stopped\n",
                     unavailable.c_str());
    }
    if (!InitEngine()) {
        ShutdownEngine();
        return 1;
    }
    if (!LoadInitScript()) {
        // No shutdown sequence: the common data is not written.
        ReleaseEngine(false);
        return 1;
    }
    // The folder is never made for the game; the player is told once what its absence, or a
    // folder that cannot be written, means.
    if (!platform::FolderExists(gQRBMachine->saveDir.c_str()))
        std::fputs("peliqa: no folder \"sav\" beside the game: settings, read marks and saves will not be kept\n",
                   stderr);
    else if (!platform::FolderWritable(gQRBMachine->saveDir.c_str())) {
        // Files already there that may be written are written in place.
        if (platform::FileWritable((gQRBMachine->saveDir + "SAVE__.ZQV").c_str()))
            std::fputs("peliqa: the folder \"sav\" cannot be written: no new save can be made in it; settings, read "
                       "marks and the saves already there are kept where their files can be written\n",
                       stderr);
        else
            std::fputs("peliqa: the folder \"sav\" cannot be written: settings, read marks and saves will not be "
                       "kept\n",
                       stderr);
    }
    if (!platform::JapaneseFaceAvailable())
        std::fputs("peliqa: no font with Japanese glyphs: Japanese text cannot be shown (the package "
                   "fonts-ipafont-gothic gives it)\n",
                   stderr);
    return 0;
}

bool MainLoopPass()
{
    bool quit = false;
    platform::WindowEvent event;
    while (platform::Window().PollEvent(event))
        if (gMainWindow->HandleEvent(event))
            quit = true;
    FrameTick();
    platform::Window().EndPass();
    // A pass that got nothing done sleeps until the next thing is due.
    const int64_t wake = platform::TakeWakeCounter();
    if (!quit)
        platform::Window().WaitForEvent(wake);
    if (quit) {
        ShutdownEngine();
        return false;
    }
    return true;
}

int PeliqaMain()
{
    if (StartEngine() != 0)
        return 1;
    while (MainLoopPass()) {
    }
    return 0;
}
