// Two builds of this file differ only in TWIN_VALUE and share the file name twin.so.
extern "C" __attribute__((visibility("default"))) int TwinValue(void) {
    return TWIN_VALUE;
}
