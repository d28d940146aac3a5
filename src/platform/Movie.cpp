/*
 * Holds the installed movie service, which must be set before Movie() dereferences it.
 */
#include "platform/Movie.h"

namespace platform {

namespace {
MovieService* gMovie = nullptr;
} // namespace

void SetMovieService(MovieService* service) { gMovie = service; }
MovieService& Movie() { return *gMovie; }

} // namespace platform
