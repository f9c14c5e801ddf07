// The loader's result types: std::expected under the names the loader uses.
#pragma once

#include <expected>
#include <utility>

namespace oxa::engine::module_file {
template <class T, class E> using Expected = std::expected<T, E>;
template <class E> std::unexpected<E> Unexpected(E error) {
    return std::unexpected<E>(std::move(error));
}
} // namespace oxa::engine::module_file
