/*
 * Finds out whether a window system is there by connecting to it, not by trusting that its
 * environment variables are set. DisplayReachable takes a non-empty SDL_VIDEODRIVER as a yes
 * without a probe; otherwise it tries the X server, then the Wayland compositor, and stops at the
 * first success. Each probe turns its variable into a socket address and hands a new socket to
 * Connects, which closes it whatever the outcome.
 */
#include "platform/sdl/Sdl.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sdl {

namespace {

// Connects without waiting longer than a moment: a display that does not answer at once is
// as good as none for a game.
bool Connects(int fd, const sockaddr* address, socklen_t length)
{
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool ok = ::connect(fd, address, length) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // Writable only means the attempt has ended, well or badly; SO_ERROR tells which. A
        // timeout (0) or an interrupted poll (-1) counts as no answer.
        ok = ::poll(&p, 1, 2000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return ok;
}

bool UnixSocketAnswers(const std::string& path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t at = abstract ? 1 : 0;
    // Keeps one byte spare, so a file path still has its terminating zero.
    if (path.size() + at >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + at, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Every byte counted in an abstract name is part of the name, so the length must be exact. For
    // "/tmp/.X11-unix/X0", 17 characters, both kinds add 18 to the offset: a leading zero if
    // abstract, a trailing one if not.
    const size_t used = offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1);
    const socklen_t length = static_cast<socklen_t>(used);
    return Connects(fd, reinterpret_cast<const sockaddr*>(&address), length);
}

bool TcpAnswers(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool ok = false;
    // A host may have several addresses; the first that connects ends the loop, and each silent
    // one can cost the full two seconds.
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0)
            ok = Connects(fd, a->ai_addr, a->ai_addrlen);
    }
    ::freeaddrinfo(found);
    return ok;
}

// DISPLAY is [host]:number[.screen]; no host (or "unix") is the local socket.
bool XServerAnswers()
{
    const char* value = std::getenv("DISPLAY");
    if (!value || !value[0])
        return false;
    const std::string display = value;
    // The last colon splits, so a host with colons of its own stays whole. atoi stops at the dot:
    // "host:1.0" gives number 1 and port 6001.
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string host = display.substr(0, colon);
    const int number = std::atoi(display.c_str() + colon + 1);
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        return UnixSocketAnswers(path, false) || UnixSocketAnswers(path, true);
    }
    // Here the whole value is the socket's path, colon and number included.
    if (host.front() == '/')
        return UnixSocketAnswers(display, false);
    return TcpAnswers(host, 6000 + number);
}

// WAYLAND_DISPLAY names a socket in the runtime folder (or anywhere, as an absolute path);
// unset, the compositor's usual "wayland-0".
bool WaylandAnswers()
{
    const char* value = std::getenv("WAYLAND_DISPLAY");
    const std::string name = value && value[0] ? value : "wayland-0";
    if (name.front() == '/')
        return UnixSocketAnswers(name, false);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !runtime[0])
        return false;
    return UnixSocketAnswers(std::string(runtime) + "/" + name, false);
}

} // namespace

bool DisplayReachable()
{
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    if (forced && forced[0])
        return true;
    return XServerAnswers() || WaylandAnswers();
}

} // namespace sdl
