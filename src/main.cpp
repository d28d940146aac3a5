// The program: the real backend around the engine's entry function.
#include "core/Engine.h"
#include "platform/sdl/Sdl.h"

int main(int argc, char** argv)
{
    sdl::Install(argc > 0 ? argv[0] : "");
    const int result = PeliqaMain();
    sdl::Uninstall();
    return result;
}
