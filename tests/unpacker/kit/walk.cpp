/*
 * Drives one reader over an image or a path and records its answers. Walk and WalkPath settle the
 * source and the temporary folder, then WalkSource opens the container, asks for items by rising
 * index until an answer ends the walk, and counts leftovers once the container is gone. Exceptions
 * from the reader are counted instead of passed on. FirstDifference and MutationFaults judge the
 * recorded outcomes.
 */
#include "walk.h"

#include "core/family_frame.h"
#include "core/memory_hooks.h"
#include "mutation.h"
#include "oxa/platform/file.h"
#include "oxa/platform/text.h"
#include "oxa/test/scratch_folder.h"

#include <atomic>

namespace oxa::unp::kit {
namespace {

// Non-zero is the refusal; the out pointer is left untouched.
int32_t RefuseBuffer(int32_t, void**, uint32_t) {
    return 1;
}

// Sets the item allocator for the walk and puts the previous callbacks back afterwards.
class DeliveryScope {
  public:
    explicit DeliveryScope(Delivery delivery) {
        MemoryCallbacks callbacks;
        if (delivery == Delivery::Files) callbacks.itemAllocate = &RefuseBuffer;
        SetMemoryCallbacks(callbacks);
    }
    ~DeliveryScope() { SetMemoryCallbacks({}); }
};

std::vector<std::byte> TakeFile(const std::string& path) {
    // The file is deleted even if reading it failed, or it would be counted as the reader's
    // leftover. A failed read yields empty contents.
    auto bytes = platform::ReadWholeFile(path, UINT64_MAX);
    (void)platform::DeleteFile(path);
    return bytes ? std::move(*bytes) : std::vector<std::byte>{};
}

// Reads every byte once, so that a buffer shorter than its stated size is still caught.
void ReadThrough(std::span<const std::byte> bytes) {
    std::byte sum{0};
    for (std::byte b : bytes)
        sum ^= b;
    // The volatile store keeps the compiler from dropping the loop, and with it the reads.
    [[maybe_unused]] volatile std::byte kept = sum;
}

// Takes over what the result owns: a file named in it is deleted here in every branch that deals
// with files, so the later count shows what the reader itself forgot.
WalkedItem Collect(ItemResult& result, bool keepBytes) {
    WalkedItem item;
    item.code = result.code;
    item.name = std::move(result.name);
    item.diagnostic = std::move(result.diagnostic);
    item.pathMark = result.pathMark;
    if (result.code != OXA_UNP_ITEM) {
        // An answer other than an item may still name a file, which has to go as well.
        if (!result.filePath.empty()) (void)platform::DeleteFile(result.filePath);
        return item;
    }
    if (result.buffer) {
        if (keepBytes) {
            item.bytes.assign(result.buffer.data(), result.buffer.data() + result.buffer.size());
        } else {
            ReadThrough({result.buffer.data(), result.buffer.size()});
        }
    } else {
        // Delivery by file is inferred from the missing buffer, not from the mode the walk asked
        // for.
        item.fromFile = true;
        if (keepBytes) {
            item.bytes = TakeFile(result.filePath);
        } else {
            (void)platform::DeleteFile(result.filePath);
        }
    }
    return item;
}

std::size_t CountLeftovers(const std::string& folder) {
    // Counts whatever is in the folder, whoever put it there, so a caller's own folder should
    // start empty. A failed listing counts as 0.
    auto names = platform::FindFiles(folder, "*");
    return names ? names->size() : 0;
}

WalkOutcome WalkSource(OpenFunction open, const void* source, int32_t sourceSize,
                       const WalkOptions& options, const std::string& tempFolder) {
    // Gives each walk its own non-zero handle, also when walks run on several threads.
    static std::atomic<std::uintptr_t> walks{1};
    const std::uintptr_t handle = walks++;
    const Family family{"KIT", "KIT", open};
    const char* password = options.password ? options.password->c_str() : nullptr;
    auto request = MakeRequest(family, handle, 1, source, sourceSize, password, options.startOffset,
                               options.maxItemSize);
    WalkOutcome outcome;
    // A request that cannot be made looks like a refused open: not opened, no items, no
    // exceptions.
    if (!request) return outcome;
    // A reader learns the folder only from a name it asks for; a walk that asked for none
    // cannot have left anything there, and listing the folder after every walk was a tenth of
    // the fuzz harnesses' time.
    std::atomic<bool> named{false}; // readers may ask from a thread of their own
    // The lambda holds references to locals of this call, so neither it nor a container using it
    // may outlive the function. The name depends on the index alone: index 3 gives KIT_3.tmp each
    // time it is asked for.
    request->sink.tempName = [&tempFolder, &named](int32_t index) {
        named.store(true);
        return tempFolder + "/KIT_" + std::to_string(index) + ".tmp";
    };
    request->tempName = request->sink.tempName;
    // Must come before the open, since a reader may copy the input out of the request, as the toy
    // reader does.
    if (options.stingy) request->input = request->input.Stingy();
    DeliveryScope delivery(options.delivery);
    {
        // Lives in an inner block so that its destructor has run, and could remove its files,
        // before the folder is counted.
        std::unique_ptr<Container> container;
        try {
            container = open(*request);
        } catch (...) {
            ++outcome.exceptions;
        }
        outcome.opened = container != nullptr;
        for (int32_t index = 0; container; ++index) {
            // Tested before the call: a cap of 64 allows indexes 0 to 63. A reader with 64 items
            // that would end at index 64 therefore still counts as having run out.
            if (index >= options.maxCalls) {
                outcome.ranOut = true;
                break;
            }
            ItemResult result;
            try {
                result = container->Item(index);
            } catch (...) {
                ++outcome.exceptions;
                // A throw is recorded as a skipped item and the walk moves on, so one walk can
                // count several exceptions.
                result = ItemResult::Code(OXA_UNP_SKIPPED);
            }
            // Collected before the end is tested, so that a file named by the final answer is
            // removed too.
            WalkedItem item = Collect(result, options.keepBytes);
            if (!ContinuesWalk(item.code)) {
                outcome.end = item.code;
                break;
            }
            outcome.items.push_back(std::move(item));
        }
    }
    // Also after a refused open: what a reader set up before refusing must be gone too.
    if (named.load()) outcome.leftovers = CountLeftovers(tempFolder);
    return outcome;
}

} // namespace

// The pointers refer into `items`: they dangle once the outcome is destroyed or its items change,
// so do not call this on a temporary.
std::vector<const WalkedItem*> WalkOutcome::Delivered() const {
    std::vector<const WalkedItem*> out;
    for (const WalkedItem& item : items)
        if (item.code == OXA_UNP_ITEM) out.push_back(&item);
    return out;
}

// Compares from coarse to fine, and the item loop relies on the counts being equal by then.
// Diagnostics, exceptions and the way an item was delivered are not compared, so a buffer walk can
// be held against a file walk. Leftovers are looked at in `actual` alone.
std::string FirstDifference(const WalkOutcome& expected, const WalkOutcome& actual) {
    if (expected.opened != actual.opened) return "opened differs";
    if (expected.end != actual.end)
        return "end " + std::to_string(actual.end) + " instead of " + std::to_string(expected.end);
    if (expected.items.size() != actual.items.size())
        return std::to_string(actual.items.size()) + " answers instead of " +
               std::to_string(expected.items.size());
    for (std::size_t i = 0; i < expected.items.size(); ++i) {
        const WalkedItem& e = expected.items[i];
        const WalkedItem& a = actual.items[i];
        if (e.code != a.code || e.name != a.name || e.bytes != a.bytes)
            return "answer " + std::to_string(i) + " (" + platform::Utf16ToUtf8(e.name) +
                   ") differs in code, name or bytes";
    }
    if (actual.leftovers != 0) return "temporary files left behind";
    return {};
}

// A copy that is refused or yields fewer items is no fault. One copy can add up to three lines.
// All walks share `tempFolder`, so a file left by one copy can be charged to later copies that ask
// for a name.
std::vector<std::string> MutationFaults(OpenFunction open, std::span<const std::byte> fixture,
                                        std::size_t count, const std::string& tempFolder,
                                        std::size_t truncations) {
    std::vector<std::string> faults;
    ForEachMutation(
        fixture, count,
        [&](const Mutation& m) {
            WalkOptions options;
            options.maxItemSize = 1 << 20;
            options.maxCalls = 64;
            options.tempFolder = tempFolder;
            // Chosen by the mutation number, so a replayed number is delivered the same way.
            options.delivery = m.number % 2 ? Delivery::Files : Delivery::Buffers;
            const WalkOutcome walk = Walk(open, m.bytes, options);
            const std::string what = std::to_string(m.number) + ": " + m.what;
            if (walk.exceptions != 0) faults.push_back(what + ": threw");
            if (walk.leftovers != 0) faults.push_back(what + ": left a temporary file");
            if (walk.ranOut) faults.push_back(what + ": never ended");
        },
        truncations);
    return faults;
}

WalkOutcome Walk(OpenFunction open, std::span<const std::byte> image, const WalkOptions& options) {
    if (options.fromFile) {
        // The image gets a folder of its own, apart from the temporary one, or it would be counted
        // as a leftover.
        test::ScratchFolder holder("oxa-unp-kit-in");
        return WalkPath(
            open,
            holder.File("container", {reinterpret_cast<const char*>(image.data()), image.size()}),
            options);
    }
    // An empty image would mean "a file name" to the frame.
    if (image.empty() || image.size() > INT32_MAX) return {};
    // Made only if the caller named no folder, and declared here so that it outlasts the count in
    // WalkSource.
    std::optional<test::ScratchFolder> scratch;
    if (options.tempFolder.empty()) scratch.emplace("oxa-unp-kit");
    return WalkSource(open, image.data(), static_cast<int32_t>(image.size()), options,
                      scratch ? scratch->path() : options.tempFolder);
}

WalkOutcome WalkPath(OpenFunction open, const std::string& path, const WalkOptions& options) {
    std::optional<test::ScratchFolder> scratch;
    if (options.tempFolder.empty()) scratch.emplace("oxa-unp-kit");
    const std::u16string name = platform::Utf8ToUtf16(path);
    // Size 0 marks the source as a file name, and `name` must stay alive for the whole walk
    // because only its pointer is passed.
    return WalkSource(open, name.c_str(), 0, options,
                      scratch ? scratch->path() : options.tempFolder);
}

} // namespace oxa::unp::kit
