// The address sanitizer's memory settings for a harness: its quarantine held to 16 MiB (the
// default is 256 MiB), large shadows cleared in place.
//
// A freed block waits in the quarantine, poisoned, until that many bytes were freed after it;
// only then is its memory handed out again. With 256 MiB every input's blocks land on memory
// no recent input touched, and once the process passes half the RSS limit libFuzzer returns
// that memory to the system every second: each input then faults its pages in anew, and on
// this machine (a paravirtualised guest) a page fault costs some 65 us, more than many
// harnesses' whole walk. 16 MiB keeps a use after free within one input detected (an input
// frees far less: inputs and items are capped at 1 MiB) and keeps the process under that
// half, so blocks come back on pages that are still mapped. (Measured here: copying 560 KiB
// into a fresh mapping takes 9 ms, into memory already touched 14 us.)
//
// The shadow of a large block (64 KiB or more) is likewise cleared by writing it, not by
// mapping fresh zero pages over it and advising the kernel: each of those calls flushes the
// TLBs of every core the process ran on, some 1.6 ms apiece here on a loaded machine, and the
// 7-Zip library's decoders take a buffer of 1 MiB or more per stream (clearing in place made
// a gzip input a fifth faster).
//
// Include it in one source of a harness, once: it defines the sanitizer's options function.
// A harness that needs further options names them in OXA_FUZZ_SANITIZER_OPTIONS(":name=value").
#pragma once

#define OXA_FUZZ_SANITIZER_OPTIONS(more)                                                           \
    extern "C" [[gnu::visibility("default")]] const char* __asan_default_options() {               \
        return "quarantine_size_mb=16:clear_shadow_mmap_threshold=67108864" more;                  \
    }
