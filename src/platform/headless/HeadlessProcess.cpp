/*
 * Answers both process queries straight from the test's shared state object.
 */
#include "platform/headless/HeadlessServices.h"

namespace headless {

std::string HeadlessProcess::ModulePath() { return state->modulePath; }
bool HeadlessProcess::HasMMX() { return state->hasMMX; }

} // namespace headless
