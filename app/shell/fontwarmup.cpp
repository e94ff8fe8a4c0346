/*
 * Runs FcInit() on a thread of its own, joined by wait().
 */
#include "app/shell/fontwarmup.h"

#ifdef REELVANE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

FontConfigWarmUp::FontConfigWarmUp() {
#ifdef REELVANE_FONTCONFIG
    m_thread = std::thread([] { FcInit(); });
#endif
}

FontConfigWarmUp::~FontConfigWarmUp() {
    // Destroying a std::thread that is still joinable would call std::terminate.
    wait();
}

void FontConfigWarmUp::wait() {
    if (m_thread.joinable())
        m_thread.join();
}
