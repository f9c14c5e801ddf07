// unpwalk: walks one container through one family of oxaunp1.so and prints, per call, the
// code, the item size, the item's SHA-256 and its name, then "END code".
#include <cstdio>

#include "options.h"
#include "walker.h"

int main(int argc, char** argv) {
    auto options = oxa::unpwalk::ParseOptions({argv + 1, static_cast<std::size_t>(argc - 1)});
    if (!options) {
        std::fprintf(stderr, "unpwalk: %s\n%s", options.error().c_str(), oxa::unpwalk::Usage());
        return 2;
    }
    return oxa::unpwalk::Walk(*options, stdout);
}
