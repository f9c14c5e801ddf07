/* OxaMM, the memory library: memory charged to an owner, ownership tests, owner
 * registration, and mapping of library images from memory with name lookup.
 *
 * The engine binds these names from oxamm.so at run time; oxahal.so imports AllocateMemory
 * and FreeMemory directly (so both reach one instance of the library).
 *
 * Types on x86-64, fixed here for every caller:
 *   - an owner is a signed 32-bit number: an engine handle 1..64, 0 for engine-wide blocks,
 *     -1 for an unpacker thread without context; any other owner is refused;
 *   - a block reference is void** (the callee stores the block there on success and never
 *     touches it on failure);
 *   - sizes are unsigned 32-bit byte counts;
 *   - a module handle is pointer-sized (void*), NULL meaning failure. */
#ifndef OXA_OXAMM_H
#define OXA_OXAMM_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Answers of the allocation functions: 0 is success, anything else is failure. */
enum {
    OXAMM_OK = 0,
    OXAMM_E_ARGUMENT = 1,  /* null block reference, owner out of range, unknown block */
    OXAMM_E_NO_MEMORY = 2, /* the system refused, or a test control failed the request */
};

/* Keeps the engine's service table (TEngineFunctions); OxaMM itself calls nothing in it. */
void SaveFunctions(const void* table);

/* Registers an owner; true for 0..64. Registering twice is harmless. Allocation does not
 * require registration (owner -1 never registers). */
bool RegisterCopy(int32_t owner);

/* Ends an owner's registration. Blocks still charged to the owner stay valid and charged:
 * callers free their blocks first, and the test query below reveals any they forgot. */
void UnregisterCopy(int32_t owner);

/* Number of owners currently registered. */
int32_t GetHandlesCount(void);

/* A zero-filled block of `size` bytes charged to `owner`, stored in *block; 0 = success.
 * A size of 0 gives a distinct block with no usable bytes. */
int32_t AllocateMemory(int32_t owner, void** block, uint32_t size);

/* Releases a block that AllocateMemory, ArcAllocateMemory or a reallocation gave. The
 * block is charged back to the owner it was given to, whatever `owner` says; null and
 * blocks this library did not give are ignored. */
void FreeMemory(int32_t owner, void* block);

/* *block (may be null: plain allocation) becomes a block of `size` bytes holding the old
 * contents up to the smaller size, zeros after them. On failure *block is unchanged. */
int32_t ReAllocateMemory(int32_t owner, void** block, uint32_t size);

/* True exactly for blocks this library gave out and has not yet released, whichever owner
 * they are charged to (so a release through the wrong owner still returns to us). */
bool IsOurHandle(int32_t owner, const void* block);

/* Size in bytes of a block this library gave and has not released; 0 otherwise. */
uint32_t GetMemorySize(int32_t owner, const void* block);

/* Item buffers (what the unpacker delivers items in): as the three above, but counted as
 * item buffers for the item test controls. */
int32_t ArcAllocateMemory(int32_t owner, void** block, uint32_t size);
void ArcFreeMemory(int32_t owner, void* block);
int32_t ArcReAllocateMemory(int32_t owner, void** block, uint32_t size);

/* Maps a library image (an ELF shared object) from memory. `flags` is 1 as the engine
 * passes it. NULL on failure. */
void* DynamicLoadLibrary(const void* image, uint32_t size, uint32_t flags);

/* Address of an export of a mapped image by its 8-bit name; NULL when absent. */
void* DynamicGetProcAddress(void* module, const char* name);

/* Unmaps an image; false when the handle is unknown. */
bool DynamicFreeLibrary(void* module);

/* Test control: live bytes and live blocks charged to `owner` (0 for an owner out of
 * range). Lets tests assert that a component gave back everything it took. */
uint64_t OxaMMTestOwnerBytes(int32_t owner);
uint32_t OxaMMTestOwnerBlocks(int32_t owner);

#ifdef __cplusplus
}
#endif

#endif
