// Stop signals while kvcmd runs. The first SIGINT or SIGTERM breaks the engine's scan under
// way (it ends at its next break point, removing its temporary files, and no further object
// is begun); a second one ends the program at once with 128 + the signal, after removing what
// the process left in its temporary folder. A cure under way is journaled, so ending at once
// loses no data: the next start completes or undoes it.
#pragma once

#include "oxa/client/engine_binding.h"

#include <thread>

namespace oxa::console {

class StopWatch {
  public:
    explicit StopWatch(const client::Engine& engine);
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;
    ~StopWatch() = default; // the thread is asked to stop and joined

  private:
    std::jthread thread_;
};

} // namespace oxa::console
