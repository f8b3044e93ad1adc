#pragma once

namespace Platform {

// The program's product version, the four numbers of its version resource.
struct ProductVersion {
    int major;
    int minor;
    int release;
    int build;
};

ProductVersion productVersion();

} // namespace Platform
