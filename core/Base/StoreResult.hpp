#pragma once

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/Base/StoreError.hpp"

namespace korvanta {

// The result of one item of a batch operation: its value, or the error that item failed with.
// Most errors are StoreErrors; a few (a failed folder copy) are the file system's own.
template <typename T>
class StoreResult {
public:
    static StoreResult success(T value) { return StoreResult(std::move(value)); }
    static StoreResult failure(std::exception_ptr error) { return StoreResult(std::move(error)); }

    // Runs a body and keeps its value or the exception it throws.
    template <typename Body>
    static StoreResult of(Body&& body) {
        try {
            if constexpr (std::is_same_v<T, std::monostate>) {
                body();
                return success(std::monostate{});
            } else {
                return success(body());
            }
        } catch (...) {
            return failure(std::current_exception());
        }
    }

    bool ok() const { return value_.has_value(); }
    // The value; rethrows the item's error when it failed.
    const T& value() const {
        if (!value_) {
            std::rethrow_exception(error_);
        }
        return *value_;
    }
    std::exception_ptr error() const { return error_; }
    // The item's error as a StoreError, when it is one.
    std::optional<StoreError> storeError() const {
        if (!error_) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error_);
        } catch (const StoreError& error) {
            return error;
        } catch (...) {
            return std::nullopt;
        }
    }
    // The error's message; empty for a success.
    std::string message() const {
        if (!error_) {
            return {};
        }
        try {
            std::rethrow_exception(error_);
        } catch (const std::exception& error) {
            return error.what();
        } catch (...) {
            return "Unknown error";
        }
    }

private:
    explicit StoreResult(T value) : value_(std::move(value)) {}
    explicit StoreResult(std::exception_ptr error) : error_(std::move(error)) {}

    std::optional<T> value_;
    std::exception_ptr error_;
};

} // namespace korvanta
