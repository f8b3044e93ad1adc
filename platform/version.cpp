/*
 * Packs four compile-time version macros into one ProductVersion value.
 */
#include "platform/version.h"

namespace Platform {

ProductVersion productVersion()
{
    return {OMBREL_VERSION_MAJOR, OMBREL_VERSION_MINOR, OMBREL_VERSION_PATCH, OMBREL_VERSION_TWEAK};
}

} // namespace Platform
