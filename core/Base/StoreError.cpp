#include "core/Base/StoreError.hpp"

#include "core/Base/ErrorText.hpp"

namespace korvanta {

StoreError::StoreError(Kind kind, std::string payload, std::int64_t schema)
    : kind_(kind), payload_(std::move(payload)), schema_(schema) {
    if (kind_ == Kind::newerSchema) {
        message_ = "This project was written by a newer korvanta (schema " + std::to_string(schema_) +
                   "; this build reads " + std::to_string(readableSchema) + "). Update korvanta.";
    } else {
        message_ = payload_;
    }
}

StoreError StoreError::newerSchema(std::int64_t schema) { return {Kind::newerSchema, std::string(), schema}; }

std::string StoreError::errnoSuffix(int error) { return ErrorText::suffix(error); }

} // namespace korvanta
