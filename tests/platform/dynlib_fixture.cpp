// Loaded by dynlib_test: proves that symbols resolve and that unloading really unloads.
extern "C" __attribute__((visibility("default"))) int oxa_platform_fixture_answer() {
    return 42;
}
