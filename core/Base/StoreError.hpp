#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace korvanta {

// The store's one error type: every case carries a finished English message.
class StoreError : public std::exception {
public:
    enum class Kind { invalidID, alreadyExists, notFound, invalidArgument, io, lockTimeout, newerSchema };

    static StoreError invalidID(std::string message) { return {Kind::invalidID, std::move(message), 0}; }
    static StoreError alreadyExists(std::string message) { return {Kind::alreadyExists, std::move(message), 0}; }
    static StoreError notFound(std::string message) { return {Kind::notFound, std::move(message), 0}; }
    static StoreError invalidArgument(std::string message) { return {Kind::invalidArgument, std::move(message), 0}; }
    static StoreError io(std::string message) { return {Kind::io, std::move(message), 0}; }
    static StoreError lockTimeout(std::string message) { return {Kind::lockTimeout, std::move(message), 0}; }
    // The newest record schema this build reads; the project record writes it.
    static constexpr std::int64_t readableSchema = 1;

    static StoreError newerSchema(std::int64_t schema);

    Kind kind() const { return kind_; }
    // The text payload of the six text cases (empty for newerSchema).
    const std::string& payload() const { return payload_; }
    // The schema found, for newerSchema.
    std::int64_t schema() const { return schema_; }
    // The finished message.
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const StoreError& a, const StoreError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_ && a.schema_ == b.schema_;
    }

    // "Cannot <verb> <path> (<the system's words>, errno <n>)" and friends: system failures name
    // the path, the failure in words and its errno (ErrorText::suffix).
    static std::string errnoSuffix(int error);

private:
    StoreError(Kind kind, std::string payload, std::int64_t schema);

    Kind kind_;
    std::string payload_;
    std::int64_t schema_;
    std::string message_;
};

} // namespace korvanta
